#include "chat/composer/AssistUndo.h"

AssistUndo::Replacement AssistUndo::applyOptimized(const QString& text, const QString& earlier) {
  const int mine = ++generation;
  appliedText = text;
  kind = Kind::optimize;
  original = earlier;
  return {text, mine, optimizeDelayMs};
}

AssistUndo::Replacement AssistUndo::inject(const QString& text, const QString& previous) {
  const int mine = ++generation;
  appliedText = text;
  if (previous.isEmpty()) return {text, mine, std::nullopt};
  kind = Kind::refill;
  original = previous;
  return {text, mine, refillDelayMs};
}

std::optional<QString> AssistUndo::undo() {
  if (!original) return std::nullopt;
  ++generation;
  appliedText.clear();
  return std::exchange(original, std::nullopt);
}

void AssistUndo::dismiss() {
  if (!original) return;
  ++generation;
  appliedText.clear();
  original.reset();
}

void AssistUndo::inputChanged(const QString& text) {
  if (original && text != appliedText) dismiss();
}

void AssistUndo::retire(int timerGeneration) {
  if (timerGeneration == generation) original.reset();
}
