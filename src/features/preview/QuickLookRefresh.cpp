#include "features/preview/QuickLookRefresh.h"

#include <QFileInfo>

namespace QuickLookRefresh {

std::optional<FileStamp> stamp(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  return FileStamp{info.size(), modified};
}

}  // namespace QuickLookRefresh
