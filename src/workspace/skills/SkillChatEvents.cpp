#include "workspace/skills/SkillChatEvents.h"

#include <QJsonDocument>
#include <QJsonValue>

QStringList SkillChatEventSplitter::add(const QByteArray& bytes) {
  buffer_ += decoder_.decode(bytes);
  QStringList payloads;
  const QLatin1String end("\n\n");
  const QLatin1String dataPrefix("data: ");
  for (qsizetype at = buffer_.indexOf(end); at >= 0; at = buffer_.indexOf(end)) {
    const QString event = buffer_.left(at);
    buffer_.remove(0, at + end.size());
    for (const QString& line : event.split(QLatin1Char('\n')))
      if (line.startsWith(dataPrefix)) payloads.append(line.mid(dataPrefix.size()));
  }
  return payloads;
}

namespace SkillChatEvents {

namespace {

std::optional<QString> stringAt(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The first `count` characters (code points) of `text`, never half a surrogate pair.
QString firstCharacters(const QString& text, qsizetype count) {
  qsizetype units = 0;
  for (qsizetype seen = 0; units < text.size() && seen < count; ++seen)
    units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
  return text.left(units);
}

}  // namespace

QString toolSummary(const QJsonObject& input) {
  if (const auto action = stringAt(input, QStringLiteral("action"))) {
    QStringList parts{*action};
    if (const auto path = stringAt(input, QStringLiteral("path")))
      parts.append(*path);
    else if (const auto dest = stringAt(input, QStringLiteral("dest")))
      parts.append(*dest);
    return parts.join(QStringLiteral(" \u203A "));
  }
  if (const auto command = stringAt(input, QStringLiteral("command"))) return firstCharacters(*command, 80);
  if (const auto url = stringAt(input, QStringLiteral("url"))) return firstCharacters(*url, 80);
  return {};
}

std::optional<SkillChatMessage> messageFromPayload(const QString& payload) {
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
  if (!document.isObject()) return std::nullopt;
  const QJsonObject event = document.object();
  const std::optional<QString> type = stringAt(event, QStringLiteral("type"));
  if (!type) return std::nullopt;
  const QString content = stringAt(event, QStringLiteral("content")).value_or(QString());
  using Kind = SkillChatMessage::Kind;
  if (*type == QLatin1String("tool_call")) {
    return SkillChatMessage{Kind::toolCall,
                            stringAt(event, QStringLiteral("tool_name")).value_or(QString()),
                            toolSummary(event.value(QStringLiteral("tool_input")).toObject()), false};
  }
  if (*type == QLatin1String("tool_result")) {
    SkillChatMessage result{Kind::toolResult, firstCharacters(content, 120), {}, false};
    result.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    result.failed = content.toLower().startsWith(QLatin1String("error"));
    return result;
  }
  if (*type == QLatin1String("chunk")) {
    if (content.isEmpty()) return std::nullopt;
    return SkillChatMessage{Kind::assistant, content, {}, false};
  }
  if (*type == QLatin1String("error")) {
    return SkillChatMessage{
        Kind::error, stringAt(event, QStringLiteral("content")).value_or(QStringLiteral("未知错误")), {}, false};
  }
  return std::nullopt;
}

}  // namespace SkillChatEvents
