#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// A request of the service that the user confirm a sensitive operation before the agent
// performs it.
struct ConfirmActionData {
  QString handleId;  // never empty
  QString message;
  QString service;
  QString subcommand;
  QMap<QString, QString> params;  // values as display text
  std::optional<qint64> ttlSeconds;
  bool highRisk = false;
  QDateTime receivedAt;

  friend bool operator==(const ConfirmActionData&, const ConfirmActionData&) = default;
};
