#include "api/ServiceEndpoint.h"

#include <QNetworkRequest>

std::optional<QUrl> ServiceEndpoint::actionURL(const QString& action,
                                               const QueryItems& query) const {
  QueryItems items{{QStringLiteral("action"), action}};
  items.append(query);
  return serviceURL(apiBaseURL(), QString(), items);
}

std::optional<QUrl> ServiceEndpoint::restURL(const QString& path, const QueryItems& query) const {
  return serviceURL(apiBaseURL(), path, query);
}

std::optional<QUrl> ServiceEndpoint::restURLForId(const QString& pathPrefix, const QString& id,
                                                  const QueryItems& query) const {
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
  return serviceURL(apiBaseURL(), pathPrefix + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                    query);
}

QNetworkRequest ServiceEndpoint::requestWithCommonHeaders(const QUrl& url) const {
  QNetworkRequest request(url);
  applyCommonHeaders(request);
  return request;
}
