#pragma once

#include "office/presentation/PresentationRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// Where the blueprint chat stands: idle talking about the content, a planning reply or a
// document read running, a generation running, or idle with a blueprint shown.
enum class BlueprintPhase { planning, chatting, generating, done };

// A poster image of a blueprint, as the image generation gave it back.
struct BlueprintImageVersion {
  QUuid id = QUuid::createUuid();
  QString mimeType;
  std::optional<QUrl> remoteURL;
  std::optional<QByteArray> imageData;

  friend bool operator==(const BlueprintImageVersion&, const BlueprintImageVersion&) = default;
};

// One saved blueprint session in the tenant's "index.json".
struct BlueprintSessionSummary {
  QUuid id;
  QString title;
  QDateTime createdAt;
  qint64 pageCount = 0;
  QList<StoredMessage> messages;

  friend bool operator==(const BlueprintSessionSummary&, const BlueprintSessionSummary&) = default;

  QJsonObject toJson() const;
  // Strict: all five keys present with their types.
  static std::optional<BlueprintSessionSummary> fromJson(const QJsonValue& value);
};
