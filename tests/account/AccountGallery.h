#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

// Saves `image` as <build>/gallery/<file> for a look and, when VELTO_SCREENSHOT_DIR is set, into
// that folder as well for the documentation. A build another user made and this one only reads
// gets no gallery.
inline bool saveAccountPicture(const QImage& image, const QString& file) {
  if (image.isNull()) return false;
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  QStringList folders;
  const QString gallery = build + QStringLiteral("/gallery");
  if (QFileInfo(QFileInfo::exists(gallery) ? gallery : build).isWritable()) folders.append(gallery);
  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty())
    folders.append(docs);
  for (const QString& folder : folders) {
    if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + file)) return false;
  }
  return true;
}
