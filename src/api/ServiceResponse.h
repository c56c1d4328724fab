#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a request ended with. `status` is 0 when no HTTP reply came; `transportError` holds
// the HTTP client's reason when the transfer itself failed (refused, timed out, cut off).
struct ServiceResponse {
  int status = 0;
  QByteArray body;
  std::optional<QString> transportError;
};
