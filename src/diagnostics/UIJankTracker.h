#pragma once

#include "core/AppLogger.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <array>
#include <bitset>
#include <functional>

class Clock;
class SettingsStore;

// What the user was looking at when the interface lagged.
struct JankScene {
  // Which centre or page shows, in order of precedence; none of them: the chat.
  enum Centre {
    design, pelko, data, office, knowledge, assets, cloudDocInbox, persona, canvas, scene,
    pattern, projects, experts, usage, prefs, centreCount
  };
  std::bitset<centreCount> showing;
  bool streaming = false;  // a reply streams in some session
  qsizetype messages = 0;  // of the shown session
};

// Asked only when a tick was late; the app binds it to the app state and the chat engine.
class JankSceneSource {
 public:
  virtual ~JankSceneSource() = default;
  virtual JankScene scene() const = 0;
};

// One calendar day's interface lag: late ticks of a 100 ms timer while the app is active, by
// lag step and by context ("chat|stream|m30+|300ms"). Pure; the tracker drives it.
struct JankDay {
  static constexpr double tick = 0.1;
  static constexpr double suspendGuard = 8;
  static constexpr std::array<double, 6> stepEdges = {0.15, 0.3, 0.5, 1, 2, 4};
  static constexpr std::array<const char*, 6> stepNames = {"150ms", "300ms", "500ms",
                                                            "1s",    "2s",    "4s"};

  QString day;  // "yyyy-MM-dd"
  QMap<QString, qint64> counts;
  std::array<qint64, 6> histogram{};
  double activeSeconds = 0;
  qint64 samples = 0;
  qint64 maxLagMs = 0;

  // The step a lag falls in; -1 below the first edge or at the suspend guard and above.
  static int stepOf(double lagSeconds);
  static qint64 p95LagMs(const std::array<qint64, 6>& histogram);
  // "design", "chat", ... with "|stream", "|scroll" and the message-count band.
  static QString context(const JankScene& scene, bool scrolledRecently);

  // Counts a lag; `context` is asked only for a jank.
  void addLag(double lagSeconds, const std::function<QString()>& context);

  QVariantMap stored() const;
  // Each key read on its own; a malformed one keeps its default.
  static JankDay fromStored(const QVariant& value);

  // The daily report's message and extras.
  QString reportMessage() const;
  AppLogger::Extra reportExtra() const;

  bool operator==(const JankDay&) const = default;
};

// Samples the interface's lag while the application is active and logs a daily report
// ("UIPerf") when the day changes. Main thread. Scrolls are seen through an application event
// filter; the gaps are measured on the monotonic clock, so sleep is never a lag.
class UIJankTracker : public QObject {
  Q_OBJECT

 public:
  static inline const QString storeKey = QStringLiteral("uiperf.daily.v1");
  static constexpr int samplesPerPersist = 3000;

  // `now` gives seconds of a monotonic clock; `wallClock` the calendar day.
  UIJankTracker(AppLogger& logger, SettingsStore& store, const Clock& wallClock,
                std::function<double()> now, const JankSceneSource& scenes,
                QObject* parent = nullptr);

  // Loads the stored day, rolls it to today, watches scrolls and the application's state.
  void start();
  // The application became active (sampling starts) or stopped being it (sampling stops).
  void setApplicationActive(bool active);
  // One tick of the sampler.
  void sample();

  const JankDay& today() const { return day_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rollDayIfNeeded();
  void persist();

  AppLogger& logger_;
  SettingsStore& store_;
  const Clock& wallClock_;
  std::function<double()> now_;
  const JankSceneSource& scenes_;
  QTimer timer_;
  bool active_ = false;
  double lastFire_ = 0;
  double lastScrollAt_ = -1e9;
  JankDay day_;
};
