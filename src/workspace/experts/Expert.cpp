#include "workspace/experts/Expert.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

bool isBlankOrTab(QChar c) {
  return c == u' ' || c == u'\t';
}

// Spaces and tabs only: a line break is part of the text.
QString trimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlankOrTab(text.at(begin))) ++begin;
  while (end > begin && isBlankOrTab(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

std::optional<QString> nonEmptyText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isString() && !value.toString().isEmpty()) return value.toString();
  return std::nullopt;
}

// The array's strings that are not blank, kept as sent; none without an array.
std::optional<QStringList> questionList(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) return std::nullopt;
  QStringList questions;
  for (const QJsonValue& element : value.toArray())
    if (element.isString() && !trimBlanks(element.toString()).isEmpty())
      questions.append(element.toString());
  return questions;
}

}  // namespace

std::optional<Expert> Expert::fromJson(const QJsonObject& object) {
  const std::optional<QString> id = nonEmptyText(object, QStringLiteral("expert_id"));
  if (!id) return std::nullopt;
  Expert expert;
  expert.expertId = *id;
  const QJsonValue name = object.value(QStringLiteral("name"));
  expert.name = name.isString() ? name.toString() : QStringLiteral("专家");
  expert.icon = nonEmptyText(object, QStringLiteral("icon"));
  expert.description = nonEmptyText(object, QStringLiteral("description"));
  expert.sensitivity = nonEmptyText(object, QStringLiteral("sensitivity"));
  const QJsonObject capabilities = object.value(QStringLiteral("capabilities")).toObject();
  for (auto it = capabilities.begin(); it != capabilities.end(); ++it)
    if (it.value().isBool()) expert.capabilities.insert(it.key(), it.value().toBool());
  expert.suggestedQuestions =
      questionList(object, QStringLiteral("suggested_questions")).value_or(QStringList());
  expert.suggestedQuestionPool = questionList(object, QStringLiteral("suggested_question_pool"));
  const QJsonValue model = object.value(QStringLiteral("default_model"));
  if (model.isString() && !trimBlanks(model.toString()).isEmpty())
    expert.defaultModel = trimBlanks(model.toString());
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
