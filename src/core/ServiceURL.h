#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QUrl;

// Query items in the order they are sent: name, value.
using ServiceURLQuery = QList<std::pair<QString, QString>>;

// "<base><path>" with `query` as its query; none unless it forms a valid http(s) URL with a
// host. Names and values are percent-encoded whatever they hold, so that "+", "/", "&" and a
// "%41" in an id reach the service as written. `path` is taken as given: an id in it is
// encoded by the caller first (ServiceEndpoint::restURLForId).
std::optional<QUrl> serviceURL(const QString& base, const QString& path,
                               const ServiceURLQuery& query = {});
