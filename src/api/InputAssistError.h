#pragma once

#include <QString>

// Why input assist gave no result, besides a transport failure.
struct InputAssistError {
  enum class Kind { server, invalidURL, badResponse };

  Kind kind = Kind::badResponse;
  QString message;  // the service's text; server only

  static InputAssistError server(const QString& message) { return {Kind::server, message}; }
  static InputAssistError invalidURL() { return {Kind::invalidURL, {}}; }
  static InputAssistError badResponse() { return {Kind::badResponse, {}}; }

  bool operator==(const InputAssistError&) const = default;
};
