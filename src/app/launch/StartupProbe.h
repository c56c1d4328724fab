#pragma once

#include <QObject>
#include <QtGlobal>

#include <optional>

// A measurement of start-up for the benchmarks, on when VELTO_STARTUP_PROBE is set. Each launch
// step prints as it ends "startup step=<name> ms=<ms since the process started>" to standard
// output. Once the first login view has been painted, the step "first_window_shown" and the
// summary "startup_ms=<ms> pss_kb=<KiB>" follow and the app quits. The variable's value is a
// comma-separated list of words: "stay" keeps the app running (a benchmark that measures it
// later); "memory" adds " pss_kb=<the process's proportional set size>" to each step line.
// Reading the size walks every mapping (milliseconds each time), so runs that are timed leave it
// off. The app installs the object only when the probe is on.
class StartupProbe : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* environmentVariable = "VELTO_STARTUP_PROBE";

  explicit StartupProbe(QObject* parent = nullptr);

  static bool enabled() {
    static const bool on = qEnvironmentVariableIsSet(environmentVariable);
    return on;
  }
  // Whether the probe's value lists `word` ("stay", "memory").
  static bool hasOption(const char* word);
  // The line of a step that just ended; `name` is one word. Only a cached check when off.
  static void step(const char* name) {
    if (enabled()) printStep(name);
  }

  // The process's PSS in KiB from /proc/self/smaps_rollup; none where it cannot be read.
  static std::optional<long long> proportionalSetSizeKiB();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void printStep(const char* name);
  void report();

  bool reported_ = false;
};
