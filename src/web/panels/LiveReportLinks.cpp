#include "web/panels/LiveReportLinks.h"

#include <QUrl>

namespace LiveReportLinks {

namespace {

bool isReportIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'_' || u == u'-';
}

}  // namespace

QStringList pathComponents(const QUrl& url) {
  const QString encoded = url.path(QUrl::FullyEncoded);
  QStringList components;
  if (encoded.startsWith(u'/')) components.append(QStringLiteral("/"));
  for (const QString& segment : encoded.split(u'/', Qt::SkipEmptyParts))
    components.append(QUrl::fromPercentEncoding(segment.toUtf8()));
  return components;
}

bool sameSchemeAndHost(const QUrl& url, const QString& baseText) {
  const QUrl base(baseText, QUrl::StrictMode);
  if (!base.isValid() || base.host().isEmpty() || url.host().isEmpty()) return false;
  return url.host().toLower() == base.host().toLower() &&
         url.scheme().toLower() == base.scheme().toLower();
}

bool isShortReportURL(const QUrl& url, const QString& baseText) {
  if (!sameSchemeAndHost(url, baseText)) return false;
  const QStringList components = pathComponents(url);
  if (components.size() != 3 || components[0] != u'/' || components[1] != u'r') return false;
  const QString& id = components[2];
  if (id.size() < 8 || id.size() > 16) return false;
  return std::all_of(id.begin(), id.end(), isReportIdCharacter);
}

std::optional<QString> liveReportSessionId(const QUrl& url) {
  const QStringList components = pathComponents(url);
  if (components.size() < 3 || components[0] != u'/' || components[1] != u'r' ||
      components[2] != QLatin1String("live"))
    return std::nullopt;
  return components.size() == 3 ? QString() : components[3];
}

}  // namespace LiveReportLinks
