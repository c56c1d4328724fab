#include "chat/composer/PersonaDocumentSearch.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>

namespace {

const QString kPersonaSearchTag = QStringLiteral("PersonaDocRef");
const QString kPersonaSearchBadShape = QStringLiteral("查分身资料失败：响应格式不对");

void logPersonaSearchFailure(const QString& message) {
  AppLogger::shared().log(kPersonaSearchTag, message, AppLogger::Level::warn);
}

PersonaDocSearchOutcome classifyPersonaSearchSuccess(const QByteArray& body) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(body);
  if (!root || JsonRead::integer(*root, QStringLiteral("code")) != 0)
    return PersonaDocSearchOutcome::failed(kPersonaSearchBadShape);
  const std::optional<QJsonObject> data = JsonRead::object(*root, QStringLiteral("data"));
  if (!data) return PersonaDocSearchOutcome::failed(kPersonaSearchBadShape);
  const std::optional<bool> available = JsonRead::boolean(*data, QStringLiteral("available"));
  if (!available) return PersonaDocSearchOutcome::failed(kPersonaSearchBadShape);
  if (!*available)
    return PersonaDocSearchOutcome::unavailable(
        JsonRead::string(*data, QStringLiteral("message"))
            .value_or(QStringLiteral("暂时认不出你是谁，请重新登录后再试。")));
  const std::optional<QList<QJsonObject>> docs =
      JsonRead::objectList(data->value(QStringLiteral("docs")));
  if (!docs)
    return PersonaDocSearchOutcome::failed(QStringLiteral("查分身资料失败：响应里没有 docs"));
  QList<PersonaDocRef> documents;
  for (const QJsonObject& element : *docs)
    if (std::optional<PersonaDocRef> ref = PersonaDocRef::fromJson(element)) documents.append(*ref);
  return PersonaDocSearchOutcome::found(
      documents, JsonRead::boolean(*data, QStringLiteral("more")).value_or(false));
}

}  // namespace

PersonaDocSearchOutcome PersonaDocSearchOutcome::found(QList<PersonaDocRef> documents, bool more) {
  PersonaDocSearchOutcome outcome;
  outcome.kind = Kind::found;
  outcome.documents = std::move(documents);
  outcome.more = more;
  return outcome;
}

PersonaDocSearchOutcome PersonaDocSearchOutcome::unavailable(QString text) {
  PersonaDocSearchOutcome outcome;
  outcome.kind = Kind::unavailable;
  outcome.text = std::move(text);
  return outcome;
}

PersonaDocSearchOutcome PersonaDocSearchOutcome::failed(QString text) {
  PersonaDocSearchOutcome outcome;
  outcome.kind = Kind::failed;
  outcome.text = std::move(text);
  return outcome;
}

PersonaDocSearchOutcome PersonaDocSearchOutcome::classify(int status, const QByteArray& body) {
  if (status == 200) return classifyPersonaSearchSuccess(body);
  const QJsonValue detail =
      JsonRead::parseObject(body).value_or(QJsonObject()).value(QStringLiteral("detail"));
  if (detail.isObject()) {
    if (std::optional<QString> message =
            JsonRead::string(detail.toObject(), QStringLiteral("message")))
      return failed(*message);
  } else if (detail.isString()) {
    return failed(detail.toString());
  }
  return failed(QStringLiteral("查分身资料失败（HTTP %1）").arg(status));
}

PersonaDocumentServiceSearch::PersonaDocumentServiceSearch(const ServiceEndpoint& endpoint,
                                                           QNetworkAccessManager& session)
    : endpoint_(endpoint), session_(session) {}

void PersonaDocumentServiceSearch::search(const QString& query, Completion completion) {
  const std::optional<QUrl> url = endpoint_.restURL(
      QStringLiteral("/client/persona/documents/search"),
      {{QStringLiteral("q"), query}, {QStringLiteral("limit"), QString::number(resultLimit)}});
  if (!url) {
    // Completes later, as an answer would, so the caller's state is settled first.
    QTimer::singleShot(0, &session_, [completion = std::move(completion)] {
      completion(PersonaDocSearchOutcome::failed(QStringLiteral("查分身资料失败：地址拼不出来")));
    });
    return;
  }
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url), std::chrono::seconds(15),
      [completion = std::move(completion)](const ServiceResponse& response) {
        if (response.transportError) {
          logPersonaSearchFailure(QStringLiteral("候选查询网络错误 ") + *response.transportError);
          completion(PersonaDocSearchOutcome::failed(QStringLiteral("查分身资料失败：") +
                                                     *response.transportError));
          return;
        }
        const PersonaDocSearchOutcome outcome =
            PersonaDocSearchOutcome::classify(response.status, response.body);
        if (outcome.kind == PersonaDocSearchOutcome::Kind::failed)
          logPersonaSearchFailure(QStringLiteral("候选查询失败 status=") +
                                  QString::number(response.status) + u' ' + outcome.text);
        completion(outcome);
      });
}
