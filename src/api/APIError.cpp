#include "api/APIError.h"

QString APIError::description() const {
  switch (kind) {
    case Kind::serverError:
      return QStringLiteral("Server error: ") + message;
    case Kind::noData:
      return QStringLiteral("No data received");
    case Kind::notConfigured:
      return QStringLiteral("Client not configured (missing device_id or token)");
    case Kind::invalidResponse:
      return QStringLiteral("Invalid response format");
  }
  return {};
}

QString APIError::transportFailureText(const QString& reason) {
  return QStringLiteral("网络错误：") + reason;
}
