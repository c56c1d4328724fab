#pragma once

#include <QString>

#include <optional>

// Times one load of a host's web view from its start to commit and finish.
class EmbeddedLoadClock {
 public:
  struct Load {
    double started = 0;  // seconds, monotonic
    bool cold = false;
    QString reason;
    std::optional<qint64> committedMs;
  };

  void start(bool cold, const QString& reason);
  void markCommitted();
  // "首屏计时 冷|热 reason=… commit=…ms|? finish=…ms", or none when nothing was timed.
  std::optional<QString> finish();
  void clear() { current_.reset(); }
  const std::optional<Load>& current() const { return current_; }

  // Seconds of a monotonic clock; tests may set their own.
  static double now();

 private:
  std::optional<Load> current_;
};
