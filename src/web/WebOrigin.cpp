#include "web/WebOrigin.h"

#include <QUrl>

namespace {

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

}  // namespace

QString webOrigin(const QUrl& url) {
  QString scheme = url.scheme().toLower();
  if (scheme.isEmpty()) scheme = QStringLiteral("https");
  const QString host = url.host().toLower();
  if (host.isEmpty()) return {};
  QString origin = scheme + QStringLiteral("://") + host;
  const int port = url.port();
  if (port >= 0 && port != defaultPort(scheme)) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

bool isSameHTTPSOrigin(const QUrl& url, const QUrl& base) {
  if (!url.isValid() || !base.isValid()) return false;
  if (url.scheme().toLower() != QLatin1String("https")) return false;
  if (url.host().isEmpty() || base.host().isEmpty()) return false;
  if (url.host().toLower() != base.host().toLower()) return false;
  // A base without a port means the https default.
  return url.port(443) == base.port(443);
}
