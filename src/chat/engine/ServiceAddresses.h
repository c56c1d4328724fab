#pragma once

#include "core/ServiceURL.h"

#include <QString>

#include <optional>

class QNetworkRequest;
class QUrl;

// Where the engine's requests go and the headers they carry: the service's addresses (none
// when the configured base does not form one) and the chat gateway's.
class ServiceAddresses {
 public:
  virtual QString apiBaseURL() const = 0;  // as configured: it may be empty or unusable
  // "<base><path>" with `query` (ServiceEndpoint::restURL).
  virtual std::optional<QUrl> restURL(const QString& path,
                                      const ServiceURLQuery& query = {}) const = 0;
  virtual QNetworkRequest requestWithCommonHeaders(const QUrl& url) const = 0;
  virtual void applyCommonHeaders(QNetworkRequest& request) const = 0;
  // "<base>/api/native/chat/events".
  virtual std::optional<QUrl> chatEventsURL() const = 0;
  virtual std::optional<QString> chatGatewayURL() const = 0;

 protected:
  ~ServiceAddresses() = default;
};
