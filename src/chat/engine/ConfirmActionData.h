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
  // What the card asks for, as the service sent it: a hash of the canonical JSON of the
  // operation's service, subcommand and parameters. A decision belongs to one action, so a
  // handle given again for another action makes a card of its own. Empty where an earlier build
  // kept the card; `ConfirmActionEvent::fingerprint` then reads it from the display values.
  QString fingerprint;

  friend bool operator==(const ConfirmActionData&, const ConfirmActionData&) = default;
};
