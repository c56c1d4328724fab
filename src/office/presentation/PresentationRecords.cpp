#include "office/presentation/PresentationRecords.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr qint64 kReferenceEpochSeconds = 978307200;

PPTRemoteTheme builtInTheme(const char* key, const char* name, const char* paper,
                            const char* accent, const char* tip) {
  return PPTRemoteTheme{.key = QString::fromUtf8(key),
                        .displayName = QString::fromUtf8(name),
                        .paperColor = QString::fromUtf8(paper),
                        .accentColor = QString::fromUtf8(accent),
                        .fontLinks = {},
                        .css = {},
                        .styleTip = QString::fromUtf8(tip)};
}

QString textOr(const QJsonObject& object, const QString& key, const QString& fallback = {}) {
  const QJsonValue value = object.value(key);
  return value.isString() ? value.toString() : fallback;
}

qint64 wholeNumber(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isDouble() ? qint64(value.toDouble()) : 0;
}

}  // namespace

const PPTRemoteTheme& PPTRemoteTheme::swiss() {
  static const PPTRemoteTheme theme =
      builtInTheme("swiss_engine", "瑞士风", "#ffffff", "#e8330a",
                   "瑞士国际主义风格，一页一观点，数据与结构优先，忠实原文不编造");
  return theme;
}

const PPTRemoteTheme& PPTRemoteTheme::tolva() {
  static const PPTRemoteTheme theme =
      builtInTheme("tolva_engine", "课程风", "#faf9f5", "#eb6037",
                   "课程讲解型，强调公式、流程、表格与真实数字，讲师口吻下判断");
  return theme;
}

const PPTRemoteTheme& PPTRemoteTheme::brand() {
  static const PPTRemoteTheme theme =
      builtInTheme("brand_engine", "克制", "#f4efe6", "#b3412c",
                   "克制的品牌手册感，安静留白与细线网格，适合研究报告/深度内容");
  return theme;
}

const QList<PPTRemoteTheme>& PPTRemoteTheme::builtIn() {
  static const QList<PPTRemoteTheme> themes{swiss(), tolva(), brand()};
  return themes;
}

std::optional<PPTRemoteTheme> PPTRemoteTheme::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  QStringList links;
  for (const QJsonValue& link : object.value(QStringLiteral("fontLinks")).toArray()) {
    if (!link.isString()) {
      links.clear();
      break;
    }
    links.append(link.toString());
  }
  return PPTRemoteTheme{.key = textOr(object, QStringLiteral("key")),
                        .displayName = textOr(object, QStringLiteral("displayName")),
                        .paperColor = textOr(object, QStringLiteral("paperColor")),
                        .accentColor = textOr(object, QStringLiteral("accentColor")),
                        .fontLinks = links,
                        .css = textOr(object, QStringLiteral("css")),
                        .styleTip = textOr(object, QStringLiteral("styleTip"))};
}

bool ServerPPTTask::isTerminal(const QString& status) {
  return status == QLatin1String("succeeded") || status == QLatin1String("failed") ||
         status == QLatin1String("canceled");
}

bool ServerPPTTask::isRunning(const QString& status) {
  return status == QLatin1String("queued") || status == QLatin1String("processing");
}

std::optional<ServerPPTTask> ServerPPTTask::fromJson(const QJsonObject& object) {
  const QString taskId = textOr(object, QStringLiteral("task_id"));
  if (taskId.isEmpty()) return std::nullopt;
  const auto dateAt = [&object](const QString& key) {
    const QJsonValue value = object.value(key);
    return parseDate(value.isString() ? std::optional(value.toString()) : std::nullopt);
  };
  const QJsonValue hasDeck = object.value(QStringLiteral("has_deck"));
  return ServerPPTTask{.taskId = taskId,
                       .sessionId = textOr(object, QStringLiteral("session_id")),
                       .title = textOr(object, QStringLiteral("title")),
                       .status = textOr(object, QStringLiteral("status"), QStringLiteral("queued")),
                       .stage = textOr(object, QStringLiteral("stage")),
                       .progress = wholeNumber(object, QStringLiteral("progress")),
                       .pageCount = wholeNumber(object, QStringLiteral("page_count")),
                       .style = textOr(object, QStringLiteral("style"), QStringLiteral("swiss")),
                       .variant = textOr(object, QStringLiteral("variant"), QStringLiteral("light")),
                       .error = textOr(object, QStringLiteral("error")),
                       .createdAt = dateAt(QStringLiteral("created_at")),
                       .completedAt = dateAt(QStringLiteral("completed_at")),
                       .hasDeck = hasDeck.isBool() && hasDeck.toBool()};
}

std::optional<QDateTime> ServerPPTTask::parseDate(const std::optional<QString>& text) {
  // Qt's own reader also takes a blank separator and a missing zone; the service's form does not.
  static const QRegularExpression internetDate(QStringLiteral(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
  if (!text || text->isEmpty() || !internetDate.match(*text).hasMatch()) return std::nullopt;
  const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  return date.toUTC();
}

QJsonObject StoredMessage::toJson() const {
  QJsonObject object{{QStringLiteral("role"), role}, {QStringLiteral("text"), text}};
  if (imageBase64) object.insert(QStringLiteral("imageBase64"), *imageBase64);
  return object;
}

std::optional<StoredMessage> StoredMessage::fromJson(const QJsonValue& value) {
  const QJsonObject object = value.toObject();
  const QJsonValue role = object.value(QStringLiteral("role"));
  const QJsonValue text = object.value(QStringLiteral("text"));
  const QJsonValue image = object.value(QStringLiteral("imageBase64"));
  if (!value.isObject() || !role.isString() || !text.isString()) return std::nullopt;
  if (!image.isUndefined() && !image.isNull() && !image.isString()) return std::nullopt;
  return StoredMessage{.role = role.toString(),
                       .text = text.toString(),
                       .imageBase64 = image.isString() ? std::optional(image.toString())
                                                       : std::nullopt};
}

QJsonArray StoredMessage::listToJson(const QList<StoredMessage>& messages) {
  QJsonArray stored;
  for (const StoredMessage& message : messages) stored.append(message.toJson());
  return stored;
}

std::optional<QList<StoredMessage>> StoredMessage::listFromJson(const QJsonArray& array) {
  QList<StoredMessage> messages;
  for (const QJsonValue& entry : array) {
    const std::optional<StoredMessage> message = fromJson(entry);
    if (!message) return std::nullopt;
    messages.append(*message);
  }
  return messages;
}

QJsonObject PPTSessionSummary::toJson() const {
  QJsonObject object = PresentationRecords::summaryJson(*this, QStringLiteral("slideCount"),
                                                        &PPTSessionSummary::slideCount);
  if (engine) object.insert(QStringLiteral("engine"), *engine);
  return object;
}

std::optional<PPTSessionSummary> PPTSessionSummary::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue engine = object.value(QStringLiteral("engine"));
  if (!engine.isUndefined() && !engine.isNull() && !engine.isString()) return std::nullopt;
  std::optional<PPTSessionSummary> summary = PresentationRecords::readSummary(
      object, QStringLiteral("slideCount"), &PPTSessionSummary::slideCount);
  if (summary && engine.isString()) summary->engine = engine.toString();
  return summary;
}

namespace PresentationRecords {

QJsonObject summaryJson(const QUuid& id, const QString& title, const QDateTime& createdAt,
                        const QString& countKey, qint64 count,
                        const QList<StoredMessage>& messages) {
  return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("createdAt"), referenceSeconds(createdAt)},
                     {countKey, count},
                     {QStringLiteral("messages"), StoredMessage::listToJson(messages)}};
}

bool readSummary(const QJsonObject& object, const QString& countKey, QUuid& id, QString& title,
                 QDateTime& createdAt, qint64& count, QList<StoredMessage>& messages) {
  const QJsonValue idValue = object.value(QStringLiteral("id"));
  const QJsonValue titleValue = object.value(QStringLiteral("title"));
  const QJsonValue created = object.value(QStringLiteral("createdAt"));
  const QJsonValue countValue = object.value(countKey);
  const QJsonValue messagesValue = object.value(QStringLiteral("messages"));
  if (!idValue.isString() || !titleValue.isString() || !created.isDouble() ||
      !messagesValue.isArray())
    return false;
  if (!countValue.isDouble() || countValue.toDouble() != double(qint64(countValue.toDouble())))
    return false;
  const std::optional<QUuid> uuid = parseUuid(idValue.toString());
  if (!uuid) return false;
  std::optional<QList<StoredMessage>> stored = StoredMessage::listFromJson(messagesValue.toArray());
  if (!stored) return false;
  id = *uuid;
  title = titleValue.toString();
  createdAt = fromReferenceSeconds(created.toDouble());
  count = qint64(countValue.toDouble());
  messages = std::move(*stored);
  return true;
}

QString uuidText(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text) {
  static const QRegularExpression form(QStringLiteral(
      "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  return QUuid::fromString(text);
}

double referenceSeconds(const QDateTime& date) {
  return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceEpochSeconds);
}

QDateTime fromReferenceSeconds(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(
      qint64((seconds + double(kReferenceEpochSeconds)) * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)),
      Qt::UTC);
}

QString firstGraphemes(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (finder.toNextBoundary() != -1) {
    if (++seen == count) return text.left(finder.position());
  }
  return text;
}

}  // namespace PresentationRecords
