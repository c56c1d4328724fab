#pragma once

#include "chat/ui/HeldChangesDecisions.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <utility>

// The runs' stores as a test sets them: each store's decision (a store not set is not on this
// computer) and every decision asked for, in order. A decision of a pending store is recorded
// as asked; a decided one keeps its first. The card asks from a worker thread.
class FakeHeldChangesDecisions : public HeldChangesDecisions {
 public:
  void set(const QString& id, Decision decision) {
    const std::lock_guard<std::mutex> guard(lock_);
    decisions_.insert(id, decision);
  }
  // What store `id` itself lists (else the card keeps the reply's list).
  void setChanges(const QString& id, const QList<HeldChangesData::Change>& changes) {
    const std::lock_guard<std::mutex> guard(lock_);
    changes_.insert(id, changes);
  }
  QList<std::pair<QString, bool>> decideCalls() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

  Decision decision(const QString& id) const override {
    const std::lock_guard<std::mutex> guard(lock_);
    return decisions_.value(id, Decision::unknown);
  }
  std::optional<QList<HeldChangesData::Change>> changes(const QString& id) const override {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = changes_.constFind(id);
    if (found == changes_.cend()) return std::nullopt;
    return *found;
  }
  Decision decide(const QString& id, bool keep) override {
    const std::lock_guard<std::mutex> guard(lock_);
    calls_.append({id, keep});
    const Decision before = decisions_.value(id, Decision::unknown);
    if (before != Decision::pending) return before;
    const Decision after = keep ? Decision::kept : Decision::dropped;
    decisions_.insert(id, after);
    return after;
  }

 private:
  mutable std::mutex lock_;
  QHash<QString, Decision> decisions_;
  QList<std::pair<QString, bool>> calls_;
  QHash<QString, QList<HeldChangesData::Change>> changes_;
};
