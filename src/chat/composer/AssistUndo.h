#pragma once

#include <QString>

#include <optional>

// The undo pill of a replaced input (an optimised text, or a text put back into a composer
// that held other text), as a value. Every replacement, undo and dismissal starts a new
// generation, so a retirement timer of an older one finds it changed and does nothing.
struct AssistUndo {
  enum class Kind { optimize, refill };

  static constexpr int optimizeDelayMs = 5000;
  static constexpr int refillDelayMs = 6000;

  std::optional<QString> original;  // shown while set
  QString appliedText;
  Kind kind = Kind::optimize;
  int generation = 0;

  // What a replacement asks of its owner: the input's new text, and a retirement timer for
  // `generation` after `delayMs` when a pill was armed.
  struct Replacement {
    QString inputText;
    int generation = 0;
    std::optional<int> delayMs;
  };
  Replacement applyOptimized(const QString& text, const QString& earlier);
  Replacement inject(const QString& text, const QString& previous);
  // The text to put back, none when no pill is shown.
  std::optional<QString> undo();
  void dismiss();
  // The user's own edit retires the pill; the replacement's own text does not.
  void inputChanged(const QString& text);
  // A retirement timer of `timerGeneration` came due.
  void retire(int timerGeneration);
};
