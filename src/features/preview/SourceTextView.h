#pragma once

#include <QPlainTextEdit>

// A file's text, read-only but selectable, monospaced and never wrapped: long lines scroll
// sideways. A new text goes back to the top-left; the same text keeps scroll and selection.
class SourceTextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit SourceTextView(QWidget* parent = nullptr);

  void setText(const QString& text, const QColor& color);
  // Nothing of the document's size: the view takes the room it is given.
  QSize sizeHint() const override { return {}; }
  QSize minimumSizeHint() const override { return {}; }
};
