#include "ui/KitPlainInput.h"

#include "ui/AppFont.h"

#include <QPlainTextEdit>
#include <QTextDocument>

QPlainTextEdit* makeKitPlainInput(const QString& placeholder, QWidget* parent) {
  auto* input = new QPlainTextEdit(parent);
  input->setFrameShape(QFrame::NoFrame);
  input->setPlaceholderText(placeholder);
  input->setFont(appFont(13));
  input->setTabChangesFocus(true);
  input->document()->setDocumentMargin(0);
  input->viewport()->setAutoFillBackground(false);
  input->setAutoFillBackground(false);
  input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return input;
}
