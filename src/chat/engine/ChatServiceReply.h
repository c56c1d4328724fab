#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// What one request of the engine to the service ended with: the HTTP status (0 without an HTTP
// reply), the body, the response headers, and the HTTP client's reason when the transfer
// itself failed or its deadline passed.
struct ChatServiceReply {
  int status = 0;
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  std::optional<QString> transportError;

  // The first value of the header, compared without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const {
    return headerIfSent(name).value_or(QByteArray());
  }
  // The same, none when the reply does not carry the header (an empty value counts as sent).
  std::optional<QByteArray> headerIfSent(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
  }
};
