#pragma once

#include "office/blueprints/BlueprintRecords.h"
#include "ui/KitSheet.h"

#include <functional>
#include <optional>

class KitSymbolButton;
class QLabel;
class QNetworkAccessManager;
class QStackedWidget;

// The poster image of a blueprint over the gallery: a preview (from its address, else its
// bytes), "保存图片" through a save panel with the file type of its media type, and "复制链接"
// when it has an address. Closing it clears the service's image version (the gallery does).
class BlueprintImageVersionSheet : public KitSheet {
  Q_OBJECT

 public:
  struct Environment {
    std::function<QString(QWidget* parent, const QString& proposedName)> savePath;
    std::function<void(const QString& path)> reveal;
  };
  BlueprintImageVersionSheet(BlueprintImageVersion image, Environment environment,
                             QWidget* parent = nullptr);

  // "png", "webp" or "jpg" by the media type.
  static QString fileExtension(const QString& mimeType);
  std::optional<QString> saveMessage() const { return saveMessage_; }
  QString previewState() const;
  void saveImage();
  void copyLink();

 private:
  void showPreview(const QByteArray& bytes);
  void showFailure(const QString& symbol, const QString& text);
  void writeBytes(const QString& path, const QByteArray& bytes);
  void setSaveMessage(const QString& text);

  BlueprintImageVersion image_;
  Environment env_;
  std::optional<QString> saveMessage_;
  QNetworkAccessManager* network_;
  QStackedWidget* area_;
  QLabel* picture_;
  QLabel* failureSymbol_;
  QLabel* failureText_;
  QLabel* message_;
  QString state_;
};
