#pragma once

#include "features/preview/QuickLookRefresh.h"

#include <QImage>
#include <QWidget>

#include <optional>

class CSVGridView;
class FilePreviewLoader;
class KitButton;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedLayout;
class SourceTextView;
class ThemeManager;

// A file shown the way the desktop's quick look would: an image fitted to the view, a PDF's
// pages, a text kind as text or a grid, anything else as a card with the file's icon, name and
// size and a button that opens it in its default application. Showing the same file again
// reloads it only when its size or modification time changed.
class QuickLookPreview : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { none, image, pdf, text, grid, card };

  QuickLookPreview(ThemeManager& theme, QWidget* parent = nullptr);
  ~QuickLookPreview() override;

  // Shows `path` ("~" expanded by the caller); the same path refreshes when the file changed.
  void setPath(const QString& path);
  // Looks at the file again: reloads it once when its stamp changed while the view is shown.
  void refresh();
  // Whether the file card offers "用系统程序打开" (on by default); files that must stay in the
  // app, such as downloads shown only here, leave it off.
  void setOpensWithSystem(bool opens);

  const QString& path() const { return path_; }
  Shown shown() const { return shown_; }
  bool opensWithSystem() const;
  const QImage& image() const { return image_; }
  int pdfPageCount() const;
  QString cardText() const;

 Q_SIGNALS:
  void openRequested(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadItem();
  void showText();
  void applyTheme();

  ThemeManager& theme_;
  QString path_;
  std::optional<QuickLookRefresh::FileStamp> stamp_;
  Shown shown_ = Shown::none;
  QImage image_;
  QStackedLayout* stack_;
  QWidget* imageView_;
  QPdfDocument* pdf_;
  QPdfView* pdfView_;
  SourceTextView* textView_;
  CSVGridView* gridView_;
  FilePreviewLoader* loader_;
  QWidget* card_;
  QLabel* cardIcon_;
  QLabel* cardName_;
  QLabel* cardSize_;
  KitButton* openButton_ = nullptr;
};
