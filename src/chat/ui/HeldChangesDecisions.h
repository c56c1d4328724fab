#pragma once

#include "chat/engine/HeldChangesData.h"

#include <QList>
#include <QString>

#include <optional>

// What the held-changes card asks of the runs' stores on this computer: the decision a store
// records, and the user's decision on it. The agent's run changes answer it. The store on disk
// is the truth, so a card drawn again (after a relaunch, a sign-out, on another row) asks it.
class HeldChangesDecisions {
 public:
  enum class Decision { pending, kept, dropped, unknown };

  virtual ~HeldChangesDecisions() = default;

  // The decision store `id` records; unknown when this computer has no such store.
  virtual Decision decision(const QString& id) const = 0;
  // The changes store `id` holds, as it recorded them when the run ended; none when this
  // computer has no such store. The card lists these, not what a reply says it holds.
  virtual std::optional<QList<HeldChangesData::Change>> changes(const QString& id) const = 0;
  // Lands (`keep`) or drops the held changes of store `id` and records that; a store already
  // decided keeps its first decision. Touches files: called off the main thread, one call per
  // store at a time. The decision as recorded afterwards.
  virtual Decision decide(const QString& id, bool keep) = 0;
};

// No stores here: every card reads as not on this computer.
class NoHeldChangesDecisions : public HeldChangesDecisions {
 public:
  Decision decision(const QString&) const override { return Decision::unknown; }
  std::optional<QList<HeldChangesData::Change>> changes(const QString&) const override {
    return std::nullopt;
  }
  Decision decide(const QString&, bool) override { return Decision::unknown; }
};
