#pragma once

#include <QDir>
#include <QImage>
#include <QString>

// Saves `image` as <build>/gallery/<file> for a look and, when VELTO_SCREENSHOT_DIR is set, into
// that folder as well for the documentation.
inline bool saveAccountPicture(const QImage& image, const QString& file) {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  QStringList folders{build + QStringLiteral("/gallery")};
  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty())
    folders.append(docs);
  for (const QString& folder : folders) {
    if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + file)) return false;
  }
  return true;
}
