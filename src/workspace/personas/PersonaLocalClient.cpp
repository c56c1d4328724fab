#include "workspace/personas/PersonaLocalClient.h"

#include "api/ServiceEndpoint.h"
#include "core/AppLogger.h"
#include "platform/ReplySizeCap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include "platform/ReplySizeCap.h"

#include <memory>

namespace {

const QString kClientTag = QStringLiteral("PersonaLocal");
const QString kLocalClientPrefix = QStringLiteral("/client/persona/local");

void answerLater(const PersonaLocalClient::Completion& completion, const PersonaLocalWire& wire) {
  QTimer::singleShot(0, QCoreApplication::instance(), [completion, wire] { completion(wire); });
}

}  // namespace

QString PersonaLocalClient::percentEncode(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QPointer<QNetworkReply> PersonaLocalClient::call(const QByteArray& method, const QString& path,
                                                 const std::optional<QJsonObject>& json,
                                                 QIODevice* upload, int timeoutSeconds,
                                                 Completion completion) const {
  std::unique_ptr<QIODevice> body(upload);
  const QString base = endpoint_.apiBaseURL();
  const QUrl url(base + kLocalClientPrefix + path, QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    answerLater(completion,
                PersonaLocalWire::failure(
                    std::nullopt, std::nullopt,
                    QStringLiteral("接口地址拼不出来（apiBaseURL=") + base + QStringLiteral("）")));
    return {};
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutSeconds * 1000);
  endpoint_.applyCommonHeaders(request);
  // A retry here would double an upload; a failure comes back to the round, which decides.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = nullptr;
  if (json) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    reply = session_.sendCustomRequest(request, method,
                                       QJsonDocument(*json).toJson(QJsonDocument::Compact));
  } else if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    reply = session_.sendCustomRequest(request, method, body.get());
    body.release()->setParent(reply);
  } else {
    reply = session_.sendCustomRequest(request, method);
  }
  ReplySizeCap::apply(reply);
  const QString shown =
      QString::fromLatin1(method) + QLatin1Char(' ') +
      path.left(path.indexOf(QLatin1Char('?')) < 0 ? path.size() : path.indexOf(QLatin1Char('?')));
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  // The answer is read whole into memory; one that keeps growing is cut off.
  ReplySizeCap::apply(reply);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, shown, elapsed, completion] {
    reply->deleteLater();
    if (const std::optional<QString> tooLarge = ReplySizeCap::failure(reply)) {
      AppLogger::shared().log(kClientTag, shown + QStringLiteral(" ") + *tooLarge,
                              AppLogger::Level::warn);
      completion(PersonaLocalWire::failure(std::nullopt, std::nullopt, *tooLarge));
      return;
    }
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<QString> tooLarge = ReplySizeCap::failure(reply);
    // A reply cut off by its owner or by its size has no answer, even when its status line had
    // come.
    if (tooLarge || !code.isValid() || reply->error() == QNetworkReply::OperationCanceledError) {
      const QString error = tooLarge.value_or(reply->errorString());
      AppLogger::shared().log(kClientTag, shown + QStringLiteral(" 没拿到答复：") + error,
                              AppLogger::Level::warn);
      completion(PersonaLocalWire::failure(
          std::nullopt, std::nullopt,
          QStringLiteral("没连上服务器（") + error + QStringLiteral("）")));
      return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    std::optional<QJsonValue> parsed;
    if (parseError.error == QJsonParseError::NoError) {
      parsed = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    const PersonaLocalWire wire =
        PersonaLocalWire::fromAnswer(code.toInt(), false, parsed, std::nullopt);
    if (wire.ok) {
      AppLogger::shared().log(kClientTag,
                              shown + QStringLiteral(" → ok %1ms").arg(elapsed->elapsed()));
    } else {
      AppLogger::shared().log(
          kClientTag,
          shown + QStringLiteral(" → HTTP %1 reason=%2 %3")
                      .arg(wire.status ? QString::number(*wire.status) : QStringLiteral("-"),
                           wire.reason.value_or(QStringLiteral("-")), wire.message),
          AppLogger::Level::warn);
    }
    completion(wire);
  });
  return reply;
}

QPointer<QNetworkReply> PersonaLocalClient::listBindings(Completion completion) const {
  return call("GET", QStringLiteral("/bindings"), std::nullopt, nullptr, 30, std::move(completion));
}

QPointer<QNetworkReply> PersonaLocalClient::createBinding(const QString& rootPath,
                                                          const QString& deviceName,
                                                          Completion completion) const {
  const QJsonObject body{{QStringLiteral("root_path"), rootPath},
                         {QStringLiteral("platform"), QStringLiteral("mac")},
                         {QStringLiteral("device_name"), deviceName}};
  return call("POST", QStringLiteral("/bindings"), body, nullptr, 30, std::move(completion));
}

QPointer<QNetworkReply> PersonaLocalClient::postPlan(qint64 bindingId, const QJsonObject& body,
                                                     Completion completion) const {
  return call("POST", QStringLiteral("/bindings/%1/plan").arg(bindingId), body, nullptr, 120,
              std::move(completion));
}

QPointer<QNetworkReply> PersonaLocalClient::uploadFile(qint64 bindingId,
                                                       const QString& relativePath, QIODevice* file,
                                                       Completion completion) const {
  return call(
      "PUT",
      QStringLiteral("/bindings/%1/file?rel_path=").arg(bindingId) + percentEncode(relativePath),
      std::nullopt, file, 180, std::move(completion));
}
