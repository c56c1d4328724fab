#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

// Which of the mascot's animations plays: a random other GIF of the folder every 8 to 15 s,
// and "eat.gif" for 4 s when the user feeds the mascot. The rotation is every ".gif" of the
// folder but "eat.gif", sorted; without one, the still "pelko_icon.png".
class GIFCyclerService : public QObject {
  Q_OBJECT

 public:
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  // A uniform number in [0, 1).
  using Random = std::function<double()>;
  static constexpr double minInterval = 8.0;
  static constexpr double maxInterval = 15.0;
  static constexpr std::chrono::milliseconds feedingDuration{4000};

  // `folder` holds the animations (the app's ":/mascot"). Without a scheduler or a random
  // source, main-thread timers and the global generator.
  // The app's animations, compiled in.
  static QString resourceFolder();

  explicit GIFCyclerService(const QString& folder, Scheduler scheduler = {}, Random random = {},
                            QObject* parent = nullptr);

  VELTO_OBSERVABLE(QString, currentGIFPath, setCurrentGIFPath, {})
  VELTO_OBSERVABLE(bool, isFeeding, setIsFeeding, false)

 public:
  const QStringList& gifPaths() const { return gifPaths_; }
  // Whether a switch to another GIF is pending.
  bool isCycling() const { return cyclePending_; }
  void feed();

 private:
  void loadGIFs();
  void switchToRandomGIF();
  void startCycle();
  void endFeeding();

  QString folder_;
  Scheduler scheduler_;
  Random random_;
  QStringList gifPaths_;
  int lastIndex_ = -1;
  bool cyclePending_ = false;
  quint64 cycleGeneration_ = 0;
};
