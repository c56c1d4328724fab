#include "features/preview/SourceTextView.h"

#include "ui/AppFont.h"

#include <QScrollBar>

SourceTextView::SourceTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("SourceTextView"));
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setViewportMargins(14, 12, 14, 12);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setFont(appFixedWidthFont(11.5));
}

void SourceTextView::setText(const QString& text, const QColor& color) {
  if (toPlainText() != text) {
    setPlainText(text);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
  }
  setFont(appFixedWidthFont(11.5));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::Base, Qt::transparent);
  setPalette(palette);
}
