#include "chat/engine/ConfirmCardDesk.h"

#include "chat/engine/CardOutcomes.h"

ConfirmCardDesk::ConfirmCardDesk(std::shared_ptr<CardOutcomes> outcomes)
    : outcomes_(std::move(outcomes)) {}

bool ConfirmCardDesk::joinInFlight(const QString& key, ConfirmCompletion& completion) {
  const auto waiting = inFlight_.find(key);
  if (waiting == inFlight_.end()) return false;
  waiting->append(std::move(completion));
  return true;
}

void ConfirmCardDesk::startInFlight(const QString& key, ConfirmCompletion completion) {
  inFlight_.insert(key, {std::move(completion)});
}

std::optional<QString> ConfirmCardDesk::takeContinuation(const QString& sessionId) {
  if (!continuations_.contains(sessionId)) return std::nullopt;
  return continuations_.take(sessionId);
}

void ConfirmCardDesk::clear() {
  continuations_.clear();
  inFlight_.clear();
}
