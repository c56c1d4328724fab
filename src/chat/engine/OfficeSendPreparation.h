#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The tokens of office-aware sends being prepared: at most one per key (the engine keys them
// by session id). A preparation holds its token while the open documents are summarised and
// goes on only when the token is still the pending one, so a stop or a newer preparation
// voids it without having to reach the running task.
class OfficeSendPreparation {
 public:
  // A new token for `key`; none while one is already pending for it.
  std::optional<QString> begin(const QString& key);
  bool isCurrent(const QString& key, const QString& token) const;
  // Removes the token when it is the pending one of `key`; whether it was.
  bool finish(const QString& key, const QString& token);
  bool isPending(const QString& key) const { return pending_.contains(key); }

 private:
  QHash<QString, QString> pending_;
};
