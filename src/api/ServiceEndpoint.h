#pragma once

#include "core/ServiceURL.h"

#include <QString>
#include <QUrl>

#include <optional>

class QNetworkRequest;

// What a feature needs of the service to build its own requests: addresses on the API base
// URL and the common header set. ServerlessAPIClient is the app's endpoint; a feature takes a
// ServiceEndpoint& and sends with ServiceRequest, so it does not depend on the whole client.
// Every function may be called from any thread.
class ServiceEndpoint {
 public:
  using QueryItems = ServiceURLQuery;

  ServiceEndpoint(const ServiceEndpoint&) = delete;
  ServiceEndpoint& operator=(const ServiceEndpoint&) = delete;
  virtual ~ServiceEndpoint() = default;

  // The configured API base URL, as configured: it may be empty or unusable.
  virtual QString apiBaseURL() const = 0;
  // Sets every common header on `request`, replacing headers of the same name; a builder that
  // needs its own value for one of them sets it afterwards.
  virtual void applyCommonHeaders(QNetworkRequest& request) const = 0;

  // URLs on the API base URL (serviceURL): none when they do not form a valid http(s) URL.
  // "<base>?action=<name>", further query items after the name.
  std::optional<QUrl> actionURL(const QString& action, const QueryItems& query = {}) const;
  // "<base><path>" with `path` a fixed path of the service ("/client/feature-config").
  std::optional<QUrl> restURL(const QString& path, const QueryItems& query = {}) const;
  // "<base><pathPrefix><id>" with `id` percent-encoded as one path segment; none for an empty
  // id or a dot segment, which would address another resource.
  std::optional<QUrl> restURLForId(const QString& pathPrefix, const QString& id,
                                   const QueryItems& query = {}) const;

  // A request for `url` carrying the common headers.
  QNetworkRequest requestWithCommonHeaders(const QUrl& url) const;

 protected:
  ServiceEndpoint() = default;
};
