#include "core/RedactURLForLog.h"

#include <QUrl>

QString redactURLForLog(const std::optional<QUrl>& url) {
  if (!url) return {};
  if (!url->isValid()) return url->path();
  static const QString viewerPrefix = QStringLiteral("/api/native/cloud_pc/v/");
  QUrl redacted = *url;
  redacted.setQuery(QString());
  redacted.setFragment(QString());
  QString path = redacted.path();
  const qsizetype at = path.indexOf(viewerPrefix);
  if (at >= 0) {
    const qsizetype restStart = at + viewerPrefix.size();
    if (path.size() - restStart > 6) {
      path = path.left(restStart + 6) + QStringLiteral("...");
      redacted.setPath(path);
    }
  }
  return redacted.toString();
}
