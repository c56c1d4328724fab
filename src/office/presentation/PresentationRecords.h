#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The value records of presentation generation: the deck themes, a server deck task as the
// service reports it, and a local session with its stored chat as the session store keeps it.
// Plain values, safe to copy to and read on any thread.

// A theme of generated decks; the built-in three are the ones the theme picker offers.
// Its colour texts are read by the UI kit's colorFromSixHexDigits.
struct PPTRemoteTheme {
  QString key;
  QString displayName;
  QString paperColor;
  QString accentColor;
  QStringList fontLinks;
  QString css;
  QString styleTip;

  friend bool operator==(const PPTRemoteTheme&, const PPTRemoteTheme&) = default;

  static const PPTRemoteTheme& swiss();
  static const PPTRemoteTheme& tolva();
  static const PPTRemoteTheme& brand();
  static const QList<PPTRemoteTheme>& builtIn();

  // Every key read on its own; a missing or mistyped value gives its empty value.
  static std::optional<PPTRemoteTheme> fromJson(const QJsonValue& value);
};

// One deck generation task kept by the service.
struct ServerPPTTask {
  QString taskId;
  QString sessionId;
  QString title;
  QString status = QStringLiteral("queued");
  QString stage;
  qint64 progress = 0;
  qint64 pageCount = 0;
  QString style = QStringLiteral("swiss");
  QString variant = QStringLiteral("light");
  QString error;
  std::optional<QDateTime> createdAt;
  std::optional<QDateTime> completedAt;
  bool hasDeck = false;

  friend bool operator==(const ServerPPTTask&, const ServerPPTTask&) = default;

  // "succeeded", "failed", "canceled": after these a task no longer changes.
  static bool isTerminal(const QString& status);
  static bool isRunning(const QString& status);
  // Key by key with the defaults above; none without a non-empty "task_id" text.
  static std::optional<ServerPPTTask> fromJson(const QJsonObject& object);
  // An ISO 8601 internet date and time, with or without a fraction of a second.
  static std::optional<QDateTime> parseDate(const std::optional<QString>& text);
};

// One chat message as stored.
struct StoredMessage {
  QString role;
  QString text;
  std::optional<QString> imageBase64;

  friend bool operator==(const StoredMessage&, const StoredMessage&) = default;

  QJsonObject toJson() const;
  // Strict: "role" and "text" must be texts; "imageBase64" missing, null or a text.
  static std::optional<StoredMessage> fromJson(const QJsonValue& value);
  // A session's messages as an array, in order.
  static QJsonArray listToJson(const QList<StoredMessage>& messages);
  // Strict: none when an entry does not read.
  static std::optional<QList<StoredMessage>> listFromJson(const QJsonArray& array);
};

// One presentation session kept on this computer.
struct PPTSessionSummary {
  QUuid id;
  QString title;
  QDateTime createdAt;
  qint64 slideCount = 0;
  QList<StoredMessage> messages;
  std::optional<QString> engine;

  friend bool operator==(const PPTSessionSummary&, const PPTSessionSummary&) = default;

  QJsonObject toJson() const;
  // Strict: every field but "engine" present with its type.
  static std::optional<PPTSessionSummary> fromJson(const QJsonValue& value);
};

namespace PresentationRecords {

// The canonical text of a session id: upper-case hexadecimal, 8-4-4-4-12.
QString uuidText(const QUuid& id);
// A UUID written in either case; none for anything else.
std::optional<QUuid> parseUuid(const QString& text);
// Stored dates count seconds since 2001-01-01T00:00:00Z.
double referenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);
// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString& text, int count);

// The keys every generator's session summary stores alike: "id", "title", "createdAt", a whole
// count (of slides or pages) under the record's own key, and "messages".
QJsonObject summaryJson(const QUuid& id, const QString& title, const QDateTime& createdAt,
                        const QString& countKey, qint64 count,
                        const QList<StoredMessage>& messages);
// Strict: all five keys present with their types, the count a whole number; false leaves the
// fields in any state.
bool readSummary(const QJsonObject& object, const QString& countKey, QUuid& id, QString& title,
                 QDateTime& createdAt, qint64& count, QList<StoredMessage>& messages);

template <typename Summary>
QJsonObject summaryJson(const Summary& summary, const QString& countKey, qint64 Summary::*count) {
  return summaryJson(summary.id, summary.title, summary.createdAt, countKey, summary.*count,
                     summary.messages);
}

template <typename Summary>
std::optional<Summary> readSummary(const QJsonObject& object, const QString& countKey,
                                   qint64 Summary::*count) {
  Summary summary;
  if (!readSummary(object, countKey, summary.id, summary.title, summary.createdAt, summary.*count,
                   summary.messages))
    return std::nullopt;
  return summary;
}

}  // namespace PresentationRecords
