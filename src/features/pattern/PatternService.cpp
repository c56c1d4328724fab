#include "features/pattern/PatternService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

const QString kPatternRoot = QStringLiteral("/client/pattern");

DomainError patternFailure(const QString& text) {
  return {PatternService::errorDomain, 0, text};
}

// The "detail" of a failed status: only from a JSON object whose values are all strings.
std::optional<QString> failureDetail(const QByteArray& body) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!it.value().isString()) return std::nullopt;
  if (!object.contains(QStringLiteral("detail"))) return std::nullopt;
  return object.value(QStringLiteral("detail")).toString();
}

}  // namespace

PatternService::PatternService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                               QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session) {}

QString PatternService::designPath(const QString& designId, const QString& tail) {
  if (designId.isEmpty() || designId == QLatin1String(".") || designId == QLatin1String(".."))
    return {};
  return kPatternRoot + QStringLiteral("/designs/") +
         QString::fromLatin1(QUrl::toPercentEncoding(designId)) + tail;
}

QJsonObject PatternService::millimetresJson(const PatternMillimetres& measurements) {
  QJsonObject object;
  for (auto it = measurements.begin(); it != measurements.end(); ++it)
    object.insert(it.key(), it.value());
  return object;
}

Outcome<QJsonValue> PatternService::envelopeData(const ServiceResponse& response) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  if (response.status != 0 && (response.status < 200 || response.status > 299)) {
    if (const std::optional<QString> detail = failureDetail(response.body))
      return patternFailure(*detail);
    return patternFailure(QStringLiteral("服务暂时不可用（HTTP %1）").arg(response.status));
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    return patternFailure(QStringLiteral("返回数据格式不对：不是 JSON 对象"));
  const QJsonObject envelope = document.object();
  const QJsonValue code = envelope.value(QStringLiteral("code"));
  const double number = code.toDouble();
  if (!code.isDouble() || number != std::trunc(number) || !(std::abs(number) < 9.0e18))
    return patternFailure(QStringLiteral("返回数据格式不对：code 缺失或类型不符"));
  const QJsonValue data = envelope.value(QStringLiteral("data"));
  if (qint64(number) != 0 || data.isUndefined() || data.isNull())
    return patternFailure(QStringLiteral("接口返回异常 code=%1").arg(qint64(number)));
  return data;
}

template <typename T>
void PatternService::send(const QByteArray& method, const QString& path,
                          const std::optional<QJsonObject>& body,
                          std::function<std::optional<T>(const QJsonValue&, QString*)> decode,
                          Completion<T> completion) {
  const std::optional<QUrl> url = path.isEmpty() ? std::nullopt : endpoint_.restURL(path);
  if (!url) {
    // Completed on the next turn, as every other outcome is.
    QMetaObject::invokeMethod(
        this, [completion] { completion(patternFailure(QStringLiteral("URL 构造失败"))); },
        Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request = endpoint_.requestWithCommonHeaders(*url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(requestTimeoutMs);
  auto finish = [decode = std::move(decode),
                 completion = std::move(completion)](const ServiceResponse& response) {
    const Outcome<QJsonValue> data = envelopeData(response);
    if (!data.isOk()) {
      completion(data.error());
      return;
    }
    QString error;
    std::optional<T> value = decode(data.value(), &error);
    if (!value) {
      completion(patternFailure(error));
      return;
    }
    completion(std::move(*value));
  };
  if (method == "GET") {
    ServiceRequest::get(session_, request, std::chrono::milliseconds(requestTimeoutMs),
                        std::move(finish));
    return;
  }
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  const QByteArray bytes =
      QJsonDocument(body.value_or(QJsonObject())).toJson(QJsonDocument::Compact);
  ServiceRequest::whenFinished(session_.sendCustomRequest(request, method, bytes),
                               std::move(finish));
}

void PatternService::fetchDesigns(Completion<QList<DesignInfo>> completion) {
  send<QList<DesignInfo>>("GET", kPatternRoot + QStringLiteral("/designs"), std::nullopt,
                          &decodePatternList<DesignInfo>, std::move(completion));
}

void PatternService::fetchSchema(const QString& designId, Completion<Schema> completion) {
  send<Schema>("GET", designPath(designId, QStringLiteral("/schema")), std::nullopt,
               &Schema::decode, std::move(completion));
}

void PatternService::fetchStandardSizes(const QString& designId,
                                        Completion<StandardSizes> completion) {
  send<StandardSizes>("GET", designPath(designId, QStringLiteral("/standardSizes")), std::nullopt,
                      &StandardSizes::decode, std::move(completion));
}

void PatternService::draft(const QString& designId, const PatternMillimetres& measurements,
                           const QJsonObject& options, const std::optional<QString>& paper,
                           Completion<DraftResult> completion) {
  QJsonObject body{{QStringLiteral("design"), designId},
                   {QStringLiteral("measurements"), millimetresJson(measurements)},
                   {QStringLiteral("options"), options}};
  if (paper) body.insert(QStringLiteral("paginate"), *paper);
  send<DraftResult>("POST", kPatternRoot + QStringLiteral("/draft"), body, &DraftResult::decode,
                    std::move(completion));
}

void PatternService::listProfiles(Completion<QList<Profile>> completion) {
  send<QList<Profile>>("GET", kPatternRoot + QStringLiteral("/profiles"), std::nullopt,
                       &decodePatternList<Profile>, std::move(completion));
}

void PatternService::saveProfile(const QString& name, const PatternMillimetres& measurements,
                                 Completion<SaveResult> completion) {
  const QJsonObject body{{QStringLiteral("name"), name},
                         {QStringLiteral("measurements"), millimetresJson(measurements)}};
  send<SaveResult>("PUT", kPatternRoot + QStringLiteral("/profiles"), body, &SaveResult::decode,
                   std::move(completion));
}
