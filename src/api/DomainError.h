#pragma once

#include <QString>

// A failure of the content operations: the client's own (domain "ServerlessAPIClient", a code
// and the text for the user) or the HTTP client's, passed on with its reason.
struct DomainError {
  static inline const QString clientDomain = QStringLiteral("ServerlessAPIClient");
  static inline const QString transportDomain = QStringLiteral("QNetworkReply");

  QString domain;
  qint64 code = 0;
  QString description;

  static DomainError client(qint64 code, const QString& description) {
    return {clientDomain, code, description};
  }
  // The HTTP client reports no code of its own through the client core; only its reason.
  static DomainError transport(const QString& reason) { return {transportDomain, 0, reason}; }

  bool isTransport() const { return domain == transportDomain; }

  bool operator==(const DomainError&) const = default;
};
