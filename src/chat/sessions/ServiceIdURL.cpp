#include "chat/sessions/ServiceIdURL.h"

std::optional<QUrl> ServiceIdURL::make(const ServiceEndpoint& endpoint, const QString& prefix,
                                       const QString& id, const QString& suffix,
                                       const ServiceEndpoint::QueryItems& query) {
  std::optional<QUrl> url = endpoint.restURLForId(prefix, id, query);
  if (!url) return std::nullopt;
  // The path is extended in its encoded form, so the id's escapes stay as they are.
  url->setPath(url->path(QUrl::FullyEncoded) + suffix, QUrl::TolerantMode);
  if (!url->isValid()) return std::nullopt;
  return url;
}
