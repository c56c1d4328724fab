#pragma once

#include "office/presentation/PresentationRecords.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

class QJsonValue;
class QJsonObject;

// One saved travel conversation as `index.json` holds it: the id in upper case, the title, the
// first save as seconds since 2001-01-01 UTC, and the messages.
struct TravelSessionSummary {
  QUuid id;
  QString title;
  QDateTime createdAt;
  QList<StoredMessage> messages;

  friend bool operator==(const TravelSessionSummary&, const TravelSessionSummary&) = default;

  QJsonObject toJson() const;
  // Strict: every key but a message's "imageBase64" present with its type; other keys ignored.
  static std::optional<TravelSessionSummary> fromJson(const QJsonValue& value);
};
