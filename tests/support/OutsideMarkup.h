#pragma once

// Markup that a text from outside (the service's, a file's) may carry, and the check that no
// label under a view would draw it: every label showing it must hold it as plain text.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace OutsideMarkup {

// A picture read from the disk and a link, as rich text would take them.
inline QString sample(const QString& visible = QStringLiteral("名字")) {
  return QStringLiteral("<img src=\"file:///etc/hosts\"><a href=\"https://example.invalid/\">") +
         visible + QStringLiteral("</a>");
}

// The texts of the labels under `root` (polished first, as before it is drawn) that show
// markup and would take it as rich text; `shown` counts the labels that show markup at all.
inline QStringList richLabels(QWidget& root, int* shown = nullptr) {
  root.ensurePolished();
  QStringList rich;
  int showing = 0;
  for (QLabel* label : root.findChildren<QLabel*>()) {
    label->ensurePolished();
    if (!label->text().contains(QLatin1String("<img"))) continue;
    ++showing;
    if (label->textFormat() != Qt::PlainText) rich << label->text();
  }
  if (shown) *shown = showing;
  return rich;
}

}  // namespace OutsideMarkup
