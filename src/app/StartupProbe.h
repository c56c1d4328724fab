#pragma once

#include <QObject>

#include <optional>

// A measurement of start-up for the benchmark script: once the first login view has been
// painted, it prints one line, "startup_ms=<ms since the process started> pss_kb=<the
// process's proportional set size>", to standard output and quits the app. The app installs it
// only when VELTO_STARTUP_PROBE is set.
class StartupProbe : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* environmentVariable = "VELTO_STARTUP_PROBE";

  explicit StartupProbe(QObject* parent = nullptr);

  // The process's PSS in KiB from /proc/self/smaps_rollup; none where it cannot be read.
  static std::optional<long long> proportionalSetSizeKiB();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void report();

  bool reported_ = false;
};
