#pragma once

#include <QString>

// The failure value of the service client's operations. The descriptions are English because
// the service's own clients show them that way; transport failures get a Chinese text instead.
struct APIError {
  enum class Kind { serverError, noData, notConfigured, invalidResponse };

  Kind kind = Kind::invalidResponse;
  // The envelope's failure text; only serverError carries one.
  QString message;

  static APIError serverError(const QString& message) { return {Kind::serverError, message}; }
  static APIError noData() { return {Kind::noData, {}}; }
  static APIError notConfigured() { return {Kind::notConfigured, {}}; }
  static APIError invalidResponse() { return {Kind::invalidResponse, {}}; }

  QString description() const;

  // What the user sees when the HTTP client failed: "网络错误：" followed by its reason.
  static QString transportFailureText(const QString& reason);

  bool operator==(const APIError&) const = default;
};
