#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct ServiceResponse;

// The service's answer to a request to stop a batch of work, as the texts for the user need
// it: the HTTP status (0 without an HTTP reply), the body as an object (empty when it is
// missing, does not parse or is no object) and the transfer's failure.
struct BatchCancelReply {
  int status = 0;
  QJsonObject body;
  std::optional<QString> transportError;

  static BatchCancelReply parse(const ServiceResponse& response);
};
