#pragma once

#include "features/preview/FilePreviewKind.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class FilePreviewLoader;
class FilePreviewShell;
class KitChip;
class KitSymbolButton;
class PreviewNoticeBar;
class QLabel;
class QStackedLayout;
class ThemeManager;

// The preview of one local file: a header with its name, size and modification time and the
// tool buttons (source switch, copy, reveal, open, zoom, close), and below it the content by
// the file's kind, or the loading, failure or empty state while there is no text to show.
class FilePreviewPanel : public QWidget {
  Q_OBJECT

 public:
  enum class BodyState { loading, failure, empty, content };
  static constexpr qint64 reducedMarkdownSize = 131'072;

  FilePreviewPanel(const QString& path, bool isZoomed, AppState& state, ThemeManager& theme,
                   FilePreviewShell& shell, QWidget* parent = nullptr);
  ~FilePreviewPanel() override;

  const QString& path() const { return path_; }
  void setPath(const QString& path);
  bool isZoomed() const { return isZoomed_; }
  FilePreviewKind kind() const { return kind_; }
  FilePreviewLoader& loader() const { return *loader_; }
  // A chat turn ended (the engine's pending flag turned false): look at the file again.
  void chatTurnEnded();

  bool isReduced() const;
  QString subtitle(const QDateTime& now = QDateTime::currentDateTime()) const;
  // The notice over the text; empty when none is due.
  QString noticeText() const;
  BodyState bodyState() const { return bodyState_; }
  QWidget* content() const { return content_; }
  QWidget* noticeBar() const;
  KitSymbolButton* copyButton() const { return copy_; }
  QWidget* sourceSwitch() const { return switch_; }
  QWidget* openFullButton() const;

  // "刚刚" within a minute (or in the future), "HH:mm" today, "昨天", "M月d日" this year,
  // "yyyy年M月d日" before.
  static QString relativeModifiedText(const QDateTime& at, const QDateTime& now);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bindFolder();
  void buildHeader();
  void elideTitle();
  void refresh();
  void rebuildContent();
  QWidget* makeContent();
  void applyTheme();
  void copyAll();
  QString contentKey() const;

  QString path_;
  // The folder every read of the file is bounded by (see FilePreviewShell::previewFolder).
  std::optional<QString> boundFolder_;
  bool isZoomed_;
  AppState& state_;
  ThemeManager& theme_;
  FilePreviewShell& shell_;
  FilePreviewKind kind_;
  FilePreviewLoader* loader_;
  BodyState bodyState_ = BodyState::loading;

  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* switch_ = nullptr;
  KitChip* previewChip_ = nullptr;
  KitChip* sourceChip_ = nullptr;
  KitSymbolButton* copy_ = nullptr;
  QList<KitSymbolButton*> tools_;
  KitSymbolButton* zoom_ = nullptr;
  QWidget* divider_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  QWidget* failurePage_ = nullptr;
  QLabel* failureText_ = nullptr;
  QLabel* failureSymbol_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  QLabel* emptySymbol_ = nullptr;
  QList<QLabel*> stateTexts_;
  QWidget* textPage_ = nullptr;
  PreviewNoticeBar* noticeBar_ = nullptr;
  QPointer<QWidget> content_;
  QString contentKey_;
};
