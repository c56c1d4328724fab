#pragma once

#include "chat/engine/AttachmentRef.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The stored form of one finished chat message in a session's message file: what the chat
// shows again before the server answers, as the user saw it: the reply's blocks (cards
// included) and its status line. The thinking steps have a file of their own; live fields
// are not kept.
struct MessageRecord {
  QString id;
  QString role;  // "assistant" or "user"
  QString text;
  double timestamp = 0;  // seconds since 2001-01-01 00:00:00 UTC, with fraction
  std::optional<QList<AttachmentRef>> attachments;  // left out when the message has none
  std::optional<QJsonArray> blocks;                 // ContentBlockRecord; left out when none
  std::optional<double> elapsedSeconds;             // the reply's "用时"
  std::optional<QString> model;
  std::optional<QString> serverMsgId;  // the service's id of a reply streamed here
  bool stopped = false;                // left out when false
  std::optional<QString> failure;      // why the round ended without its answer
  bool truncated = false;              // left out when false
  int resends = 0;  // the round's automatic re-sends (0 to the engine's retries); left out when 0

  // None when "id", "role" or "text" is not a string or "timestamp" is not a number. A
  // damaged attachment reference is left out; "attachments" and the other optional members of
  // another type read as unset.
  static std::optional<MessageRecord> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;

  // A message file: an array of records, read as a whole or not at all.
  static std::optional<QList<MessageRecord>> listFromJson(const QByteArray& bytes);
  static QByteArray listToJson(const QList<MessageRecord>& records);

  // Times of the file, counted from the reference date 2001-01-01 UTC that the file keeps.
  static double referenceSeconds(const QDateTime& time);
  static QDateTime fromReferenceSeconds(double seconds);

  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};
