#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class MarkdownRenderCache;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ThemeManager;

// The whole of a long text for reading: "共 N 字" with "复制全文" above a scrolling column of
// its chunks, each drawn as finished Markdown. Chunks are made as they scroll into view.
class ChatLongTextReaderView : public QWidget {
  Q_OBJECT

 public:
  ChatLongTextReaderView(const QString& text, const QStringList& chunks, MarkdownRenderCache& cache,
                         const ThemeManager& theme, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const QStringList& chunks() const { return chunks_; }
  // How many chunks have views so far.
  int madeChunks() const { return made_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Makes chunk views until the column reaches below the visible part.
  void fillVisible();

 Q_SIGNALS:
  // A "velto://" link in the text was clicked.
  void routeRequested(const QUrl& link);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makeNextChunk();

  QString text_;
  QStringList chunks_;
  MarkdownRenderCache& cache_;
  const ThemeManager& theme_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  int made_ = 0;
};

// The app's one reader window: made at the first opening, hidden (not destroyed) when closed,
// and given each later text with its new title "全文（N 字）". Main thread.
class LongTextReaderWindow {
 public:
  LongTextReaderWindow(MarkdownRenderCache& cache, const ThemeManager& theme);
  ~LongTextReaderWindow();

  void open(const QString& text);
  QWidget* window() const { return window_; }

  // Hands a "velto://" link clicked in the reader to the app's router.
  std::function<void(const QUrl& link)> routeLink;

 private:
  MarkdownRenderCache& cache_;
  const ThemeManager& theme_;
  QPointer<QWidget> window_;
};
