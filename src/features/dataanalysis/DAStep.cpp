#include "features/dataanalysis/DAStep.h"

#include "core/JsonRead.h"

namespace {

QString text(const QJsonObject& object, const char* key) {
  return JsonRead::stringOr(object, QString::fromLatin1(key));
}

}  // namespace

std::optional<DAStep> DAStep::fromDetailItem(const QJsonObject& item) {
  DAStep step;
  step.name = text(item, "name");
  if (step.name.isEmpty()) return std::nullopt;
  step.status = text(item, "status");
  step.content = text(item, "detail");
  return step;
}

DAStep DAStep::fromStatusStep(const QJsonObject& object) {
  DAStep step;
  step.name = text(object, "step");
  step.status = text(object, "status");
  step.content = text(object, "content");
  step.summary = text(object, "summary");
  return step;
}

QJsonObject DAStep::toJson() const {
  return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("content"), content},
                     {QStringLiteral("summary"), summary}};
}

std::optional<DAStep> DAStep::fromJson(const QJsonObject& object) {
  const auto id = JsonRead::string(object, QStringLiteral("id"));
  const auto name = JsonRead::string(object, QStringLiteral("name"));
  const auto status = JsonRead::string(object, QStringLiteral("status"));
  const auto content = JsonRead::string(object, QStringLiteral("content"));
  const auto summary = JsonRead::string(object, QStringLiteral("summary"));
  if (!id || !name || !status || !content || !summary) return std::nullopt;
  const QUuid uuid(*id);
  if (uuid.isNull()) return std::nullopt;
  return DAStep{uuid, *name, *status, *content, *summary};
}
