#pragma once

#include "core/AppLogger.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class DiagnosticContextService;
class QNetworkAccessManager;

// Sends one error report (a crash of this or an earlier launch, a state that should never
// happen) to the service as `?action=error_report` while a user is signed in. The caller hears
// only whether the service answered 2xx; nothing is retried, queued or logged.
class ErrorReporter : public QObject {
  Q_OBJECT

 public:
  using Extra = QMap<QString, QString>;
  // The same four reads the log upload uses: base URL, device id, token check, common headers.
  using Environment = AppLogger::UploadEnvironment;

  static constexpr int maxMessageCharacters = 2000;
  static constexpr int maxStackCharacters = 16000;
  static constexpr int timeoutMSecs = 10'000;

  ErrorReporter(QNetworkAccessManager& network, Environment environment,
                DiagnosticContextService& context, const Clock& clock, QObject* parent = nullptr);

  // On the main thread; `done` is queued with true for a 2xx answer, false for anything else
  // (signed out, no valid address, transport error, another status).
  void report(const QString& errorType, const QString& message,
              const std::optional<QString>& stackTrace, const Extra& extra,
              std::function<void(bool delivered)> done);

  // The twelve-key body, with the message and stack trace cut to their limits (in characters as
  // the user counts them) and the extra fields' defaults added where the caller has none.
  QJsonObject body(const QString& errorType, const QString& message,
                   const std::optional<QString>& stackTrace, const Extra& extra) const;

 private:
  QNetworkAccessManager& network_;
  Environment environment_;
  DiagnosticContextService& context_;
  const Clock& clock_;
};
