#include "features/preview/PreviewViewKit.h"

#include "core/AppLogger.h"
#include "core/PathContainment.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"

#include <QLabel>
#include <QPixmap>

namespace PreviewViewKit {

QLabel* text(const QString& content, qreal size, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setFont(appFont(size, weight));
  label->setTextFormat(Qt::PlainText);
  return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

void clearBackground(QWidget* scrollArea) {
  QPalette clear = scrollArea->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  clear.setColor(QPalette::Window, Qt::transparent);
  scrollArea->setPalette(clear);
}

QLabel* symbol(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void setSymbol(QLabel* label, const QString& name, const QColor& color, int size) {
  label->setPixmap(Icons::pixmap(name, color, size));
  label->setFixedSize(size, size);
}

QString expandedPath(const QString& path) {
  return PathContainment::expandTilde(path);
}

QString fileName(const QString& path) {
  return path.section(u'/', -1);
}

void log(const QString& message) {
  AppLogger::shared().log(QStringLiteral("FilePreview"), message);
}

}  // namespace PreviewViewKit
