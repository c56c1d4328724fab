#pragma once

#include "api/DomainError.h"

#include <QString>
#include <QtGlobal>

// The failures of the Feishu authorisation in the browser, as errors of the domain
// "OAuthManager"; each description is the text the user is shown. Failures of the service
// client and of the HTTP client reach the completion as those give them.
struct OAuthError {
  static inline const QString domain = QStringLiteral("OAuthManager");

  enum Code : qint64 {
    serverErrorCode = 1,
    invalidURLCode,
    invalidResponseCode,
    callbackUnavailableCode,
    timedOutCode,
  };

  // The service's own message.
  static DomainError serverError(const QString& message);
  // "Invalid OAuth URL": the authorisation page or the exchange has no address.
  static DomainError invalidURL();
  // "Invalid response from server": the exchange reply is empty or no JSON object.
  static DomainError invalidResponse();
  // The callback listener could not take `port` on the loopback interface.
  static DomainError callbackUnavailable(quint16 port);
  // No callback came while the browser page was open.
  static DomainError timedOut();
};
