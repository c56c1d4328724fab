#pragma once

#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownLinkPolicy.h"
#include "chat/render/MarkdownPrepared.h"

#include <QWidget>

#include <functional>

class QScrollBar;

// Draws a prepared chat text at the view's width, lets the user select and copy it (a drag,
// select all, copy), and activates its links by the link policy:
// web and mail addresses go to `openExternalURL` (the desktop's default application unless the
// app sets another), "velto://" links are handed to `routeRequested` for the app's router, a
// code block's copy label puts the code on the clipboard, and every other link is refused.
// A code block with a line wider than the view scrolls sideways under a scroll bar of its own
// (a sideways wheel over the block moves it too), so the view never grows wider than its row.
class ChatMarkdownView : public QWidget {
  Q_OBJECT

 public:
  explicit ChatMarkdownView(QWidget* parent = nullptr);

  void setPrepared(MarkdownPrepared prepared);
  const MarkdownPrepared& prepared() const { return prepared_; }
  // The document shown grew in place from its block `firstChanged` on (a streaming text's new
  // lines): as setPrepared with it again, but only the changed blocks are drawn again.
  void documentGrew(size_t firstChanged);
  // The shown document's paragraph `index` was written anew, its first `kept` characters as
  // they were (the same characters in the same look); `linesBefore` are its lines as laid out
  // before. Only what moved or changed is drawn again: a streaming line's newest characters.
  void paragraphRewritten(int index, int kept, const std::vector<MarkdownLine>& linesBefore);

  // Makes the view of an image in a table cell (its address as written, empty when the Markdown
  // gives none); the view places it on the room its cell keeps. Without one the room stays empty.
  using CellImageMaker = std::function<QWidget*(const QString& url, QWidget* parent)>;
  void setCellImageMaker(CellImageMaker maker);
  // The width of the widest line when no line wraps.
  int naturalWidth() const;

  // Opens a web or mail address; by default the desktop's default application.
  std::function<void(const QUrl&)> openExternalURL;
  // How long a copy label reads "已复制" after a copy.
  int copiedFeedbackMSecs = 1500;

  // The code blocks whose copy label reads "已复制" now.
  const QList<int>& copiedCode() const { return state_.copiedCode; }

  QString selectedText() const;
  // All the text shown, paragraphs on lines of their own; what a screen reader reads out.
  QString plainText() const;
  void selectAll();

  // Activates the link `href` as a click on it would; returns what it did.
  MarkdownLinkAction activateLink(const QString& href);
  // The address of the link at `point`, or empty.
  QString anchorAt(const QPointF& point) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  // A "velto://" link was activated; the app's router decides what it may do.
  void routeRequested(const QUrl& url);
  // The code of the block at `index` was copied.
  void codeCopied(int index);
  // A copy label went back to "复制".
  void copiedFeedbackEnded(int index);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Takes up the document in `prepared_`: a new selection, scroll bars and cell images.
  void adoptDocument();
  void layOut(int width) const;
  // One scroll bar per code block that is wider than the view, placed under its code.
  void placeCodeScrollBars();
  void makeCellImages();
  void placeCellImages();

  MarkdownPrepared prepared_;
  QString pressedAnchor_;
  MarkdownPaintState state_;
  QList<QScrollBar*> codeBars_;  // by code block; null where the code fits
  CellImageMaker makeCellImage_;
  QList<QWidget*> cellImages_;  // by the document's cell images
  bool selecting_ = false;
};
