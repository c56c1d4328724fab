#include "features/preview/PreviewViewKit.h"

#include "core/AppLogger.h"
#include "core/PathContainment.h"

#include <QPalette>
#include <QWidget>

namespace PreviewViewKit {

void clearBackground(QWidget* scrollArea) {
  QPalette clear = scrollArea->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  clear.setColor(QPalette::Window, Qt::transparent);
  scrollArea->setPalette(clear);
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
