#pragma once

#include "api/ServiceEndpoint.h"

#include <QString>
#include <QUrl>

#include <optional>

// Addresses of the service with an id inside the path ("/api/native/sessions/<id>/messages"):
// the id is one percent-encoded path segment, so an id holding "/", "?" or ".." cannot address
// another resource.
namespace ServiceIdURL {

// "<base><prefix><id><suffix>" with `query`; none for an empty id, a dot segment, or pieces
// that form no valid http(s) address.
std::optional<QUrl> make(const ServiceEndpoint& endpoint, const QString& prefix, const QString& id,
                         const QString& suffix, const ServiceEndpoint::QueryItems& query = {});

}  // namespace ServiceIdURL
