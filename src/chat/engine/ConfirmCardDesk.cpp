#include "chat/engine/ConfirmCardDesk.h"

#include "chat/engine/CardOutcomes.h"

const std::shared_ptr<CardOutcomes>& ConfirmCardDesk::outcomes(
    const std::function<std::shared_ptr<CardOutcomes>()>& make) {
  if (!outcomes_) outcomes_ = make();
  return outcomes_;
}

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
  if (outcomes_) outcomes_->clear();
  inFlight_.clear();
}
