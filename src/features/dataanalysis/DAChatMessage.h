#pragma once

#include "features/dataanalysis/DAStep.h"

#include <QJsonArray>
#include <QList>

// One message of the data-analysis chat: a question, or an answer with its analysis steps
// (its text empty while it is pending and after a failed submission).
struct DAChatMessage {
  enum class Role { user, assistant };

  QUuid id = QUuid::createUuid();
  Role role = Role::user;
  QString text;
  QList<DAStep> steps;
  bool isLoading = false;

  bool operator==(const DAChatMessage&) const = default;

  // The stored form ("id", "role", "text", "steps", "isLoading"); every key is required.
  QJsonObject toJson() const;
  static std::optional<DAChatMessage> fromJson(const QJsonObject& object);
  // A whole stored list: none when any message or step of it cannot be read.
  static QByteArray encodeList(const QList<DAChatMessage>& messages);
  static std::optional<QList<DAChatMessage>> decodeList(const QByteArray& bytes);
};
