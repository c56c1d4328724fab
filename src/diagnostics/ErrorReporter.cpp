#include "diagnostics/ErrorReporter.h"

#include "core/DiagnosticContextService.h"
#include "core/LeadingCharacters.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

QString cutStackTrace(const QString& stack) {
  if (stack.size() <= ErrorReporter::maxStackCharacters) return stack;
  const qsizetype length = characterCount(stack);
  if (length <= ErrorReporter::maxStackCharacters) return stack;
  return leadingCharacters(stack, ErrorReporter::maxStackCharacters) +
         QStringLiteral("\n…（客户端侧截断：原文 ") + QString::number(length) +
         QStringLiteral(" 字，上限 ") + QString::number(ErrorReporter::maxStackCharacters) +
         QStringLiteral("）");
}

}  // namespace

ErrorReporter::ErrorReporter(QNetworkAccessManager& network, Environment environment,
                             DiagnosticContextService& context, const Clock& clock,
                             QObject* parent)
    : QObject(parent),
      network_(network),
      environment_(std::move(environment)),
      context_(context),
      clock_(clock) {}

QJsonObject ErrorReporter::body(const QString& errorType, const QString& message,
                                const std::optional<QString>& stackTrace,
                                const Extra& extra) const {
  Extra withDefaults = extra;
  withDefaults.insert(QStringLiteral("build_channel"), QStringLiteral("release"));
  withDefaults.insert(QStringLiteral("os_version"), context_.macosVersion());
  withDefaults.insert(QStringLiteral("os_arch"), context_.cpuArch());
  // The caller's values win.
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) withDefaults.insert(it.key(), it.value());
  QJsonObject extraObject;
  for (auto it = withDefaults.cbegin(); it != withDefaults.cend(); ++it)
    extraObject.insert(it.key(), it.value());
  return {
      {QStringLiteral("error_type"), errorType},
      {QStringLiteral("platform"), QStringLiteral("macos")},
      {QStringLiteral("version"), context_.version()},
      {QStringLiteral("device_id"),
       environment_.deviceId ? environment_.deviceId() : QString()},
      {QStringLiteral("message"), leadingCharacters(message, maxMessageCharacters)},
      {QStringLiteral("stack_trace"), cutStackTrace(stackTrace.value_or(QString()))},
      {QStringLiteral("timestamp"), clock_.nowSecsSinceEpoch()},
      {QStringLiteral("extra"), extraObject},
      {QStringLiteral("install_id"), context_.installId()},
      {QStringLiteral("app_session_id"), context_.appSessionId()},
      {QStringLiteral("launch_id"), context_.launchId()},
      {QStringLiteral("diag_id"), context_.diagId().value_or(QString())},
  };
}

void ErrorReporter::report(const QString& errorType, const QString& message,
                           const std::optional<QString>& stackTrace, const Extra& extra,
                           std::function<void(bool delivered)> done) {
  const auto finish = [this, done](bool delivered) {
    if (done) QTimer::singleShot(0, this, [done, delivered] { done(delivered); });
  };
  const QUrl url((environment_.apiBaseURL ? environment_.apiBaseURL() : QString()) +
                 QStringLiteral("?action=error_report"));
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return finish(false);
  if (!environment_.hasDeviceToken || !environment_.hasDeviceToken()) return finish(false);

  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMSecs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (environment_.applyCommonHeaders) environment_.applyCommonHeaders(request);
  QNetworkReply* reply = network_.post(
      request, QJsonDocument(body(errorType, message, stackTrace, extra)).toJson(QJsonDocument::Compact));
  connect(reply, &QNetworkReply::finished, this, [reply, finish] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    finish(status >= 200 && status <= 299);
  });
}
