#include "features/preview/FilePreviewKind.h"

#include "core/PathContainment.h"

#include <QSet>

namespace FilePreviewKinds {

QString pathExtension(const QString& path) {
  const QString name = path.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

FilePreviewKind forPath(const QString& path) {
  static const QSet<QString> text{"txt", "log",   "json", "yaml", "yml", "xml", "css", "js", "ts",
                                  "py",  "swift", "kt",   "java", "go",  "rs",  "rb",  "sh", "zsh",
                                  "sql", "toml",  "ini",  "conf", "env", "srt", "vtt"};
  const QString extension = pathExtension(path).toLower();
  if (extension.isEmpty()) return FilePreviewKind::other;
  if (extension == "md" || extension == "markdown" || extension == "mdown")
    return FilePreviewKind::markdown;
  if (extension == "xlsx" || extension == "xlsm") return FilePreviewKind::spreadsheet;
  if (extension == "csv" || extension == "tsv") return FilePreviewKind::csv;
  if (extension == "html" || extension == "htm") return FilePreviewKind::html;
  if (text.contains(extension)) return FilePreviewKind::text;
  return FilePreviewKind::other;
}

QString standardizedPath(const QString& path) {
  return PathContainment::standardized(path);
}

bool isPathInside(const QString& path, const QString& folder) {
  return PathContainment::isInside(path, folder);
}

}  // namespace FilePreviewKinds
