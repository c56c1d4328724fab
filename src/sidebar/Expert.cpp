#include "sidebar/Expert.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

std::optional<QString> expertText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isString()) return value.toString();
  return std::nullopt;
}

// The array's strings that are not blank (spaces and tabs), kept as sent; none without an array.
std::optional<QStringList> questionList(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) return std::nullopt;
  QStringList questions;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isString()) continue;
    const QString question = element.toString();
    const bool blank = std::all_of(question.cbegin(), question.cend(),
                                   [](QChar c) { return c == u' ' || c == u'\t'; });
    if (!blank) questions.append(question);
  }
  return questions;
}

}  // namespace

std::optional<Expert> Expert::fromJson(const QJsonObject& object) {
  Expert expert;
  std::optional<QString> id;
  for (const QString& key : {QStringLiteral("expert_id"), QStringLiteral("expertId"),
                             QStringLiteral("agent_id"), QStringLiteral("id")}) {
    const QJsonValue value = object.value(key);
    if (value.isString() && !value.toString().isEmpty()) id = value.toString();
    if (value.isDouble()) id = QString::number(value.toInteger());
    if (id) break;
  }
  const std::optional<QString> name = expertText(object, QStringLiteral("name"));
  if (!id || !name) return std::nullopt;
  expert.expertId = *id;
  expert.name = *name;
  expert.icon = expertText(object, QStringLiteral("icon"));
  expert.description = expertText(object, QStringLiteral("description"));
  expert.sensitivity = expertText(object, QStringLiteral("sensitivity"));
  expert.defaultModel = expertText(object, QStringLiteral("default_model"));
  expert.suggestedQuestions =
      questionList(object, QStringLiteral("suggested_questions")).value_or(QStringList());
  expert.suggestedQuestionPool = questionList(object, QStringLiteral("suggested_question_pool"));
  return expert;
}

QString Expert::symbolName() const {
  const QString keyword = icon.value_or(QString());
  if (keyword == QLatin1String("compass")) return QStringLiteral("safari");
  if (keyword == QLatin1String("chart") || keyword == QLatin1String("chart.bar"))
    return QStringLiteral("chart.bar");
  if (keyword == QLatin1String("person") || keyword == QLatin1String("people"))
    return QStringLiteral("person.2");
  if (keyword == QLatin1String("brain")) return QStringLiteral("brain.head.profile");
  if (keyword == QLatin1String("briefcase") || keyword == QLatin1String("megaphone"))
    return keyword;
  if (!keyword.isEmpty() && keyword.contains(QLatin1Char('.'))) return keyword;
  return QStringLiteral("person.crop.circle.badge.checkmark");
}

bool Expert::isHighlySensitive() const {
  return sensitivity.value_or(QString()).toLower() == QLatin1String("high");
}
