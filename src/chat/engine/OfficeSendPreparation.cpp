#include "chat/engine/OfficeSendPreparation.h"

#include <QUuid>

std::optional<QString> OfficeSendPreparation::begin(const QString& key) {
  if (pending_.contains(key)) return std::nullopt;
  const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  pending_.insert(key, token);
  return token;
}

bool OfficeSendPreparation::isCurrent(const QString& key, const QString& token) const {
  const auto it = pending_.constFind(key);
  return it != pending_.cend() && *it == token;
}

bool OfficeSendPreparation::finish(const QString& key, const QString& token) {
  if (!isCurrent(key, token)) return false;
  pending_.remove(key);
  return true;
}
