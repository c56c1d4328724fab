#include "core/ServiceURL.h"

#include <QUrl>
#include <QUrlQuery>

std::optional<QUrl> serviceURL(const QString& base, const QString& path,
                               const ServiceURLQuery& query) {
  QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
    return std::nullopt;
  if (!query.isEmpty()) {
    // Encoded in full beforehand: QUrlQuery leaves "+" and "/" as they are and decodes a valid
    // "%XX", and a service that reads "+" as a space would get another id.
    QUrlQuery items;
    for (const auto& [name, value] : query)
      items.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
  }
  return url;
}
