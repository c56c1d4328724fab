#pragma once

#include "chat/engine/HeldChangesData.h"
#include "chat/engine/ThinkingStep.h"

#include <QDateTime>
#include <QString>

// What this machine's own run of one tool call of the agent came to, read from the reply it
// posts back. The call's step shows this rather than the service's echo of the result, so a
// call the app refused or that failed here never reads as done.
struct LocalToolOutcome {
  enum class Kind { succeeded, refused, failed };

  Kind kind = Kind::succeeded;
  // Why it was refused or failed, one line; empty when the reply gives no reason.
  QString reason;
  // The reply text as posted.
  QString reply;
  // The changes the run held for the user (their card on the reply), when the reply lists any.
  std::optional<HeldChangesData> heldChanges;

  // A reply object with `ok` false or an `error` failed; one tagged with the folder scope's
  // code was refused. Any other text (no JSON object) counts as a success.
  static LocalToolOutcome fromReply(const QString& reply);

  bool succeeded() const { return kind == Kind::succeeded; }
  // The step's line for a refused or failed call.
  QString summary() const;
  // The step as this outcome leaves it: the reply as its result; refused or failed, it ends
  // failed with the reason as its line. A success keeps its status for the round to close.
  void applyTo(ThinkingStep& step, const QDateTime& now) const;
};
