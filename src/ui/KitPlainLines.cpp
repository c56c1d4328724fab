#include "ui/KitPlainLines.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

void kitFitPlainLines(QPlainTextEdit* input, int minLines, int maxLines, int padding) {
  const int line = QFontMetrics(input->font()).lineSpacing();
  int lines = 0;
  for (QTextBlock block = input->document()->begin(); block.isValid(); block = block.next())
    lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
  input->setFixedHeight(qBound(minLines, lines, maxLines) * line + padding);
}
