#include "features/taskboard/GIFCyclerService.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace {

const QString kCyclerTag = QStringLiteral("GIFCycler");
const QString kEating = QStringLiteral("eat.gif");

void cyclerLog(const QString& message) {
  AppLogger::shared().log(kCyclerTag, message);
}

}  // namespace

// Q_INIT_RESOURCE declares the resource's function in the enclosing namespace, so this stays
// at file scope; it also keeps the static library's resource linked in.
QString GIFCyclerService::resourceFolder() {
  static const bool loaded = [] {
    Q_INIT_RESOURCE(mascot);
    return true;
  }();
  Q_UNUSED(loaded);
  return QStringLiteral(":/mascot");
}

GIFCyclerService::GIFCyclerService(const QString& folder, Scheduler scheduler, Random random,
                                   QObject* parent)
    : QObject(parent),
      folder_(folder),
      scheduler_(std::move(scheduler)),
      random_(std::move(random)) {
  if (!scheduler_)
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
  if (!random_) random_ = [] { return QRandomGenerator::global()->generateDouble(); };
  loadGIFs();
  switchToRandomGIF();
  startCycle();
}

void GIFCyclerService::loadGIFs() {
  const QDir dir(folder_);
  for (const QString& name : dir.entryList({QStringLiteral("*.gif")}, QDir::Files))
    if (name != kEating) gifPaths_ << dir.filePath(name);
  std::sort(gifPaths_.begin(), gifPaths_.end());
  if (gifPaths_.isEmpty() && dir.exists(QStringLiteral("pelko_icon.png")))
    gifPaths_ << dir.filePath(QStringLiteral("pelko_icon.png"));
  QStringList names;
  for (const QString& path : gifPaths_)
    names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
  cyclerLog(QStringLiteral("发现 ") + QString::number(gifPaths_.size()) +
            QStringLiteral(" 个动画文件：[") + names.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

void GIFCyclerService::switchToRandomGIF() {
  if (gifPaths_.isEmpty()) return;
  int index = 0;
  if (gifPaths_.size() > 1) {
    do {
      index = std::min(int(random_() * gifPaths_.size()), int(gifPaths_.size()) - 1);
    } while (index == lastIndex_);
  }
  lastIndex_ = index;
  setCurrentGIFPath(gifPaths_[index]);
  cyclerLog(QStringLiteral("切换到: ") + QFileInfo(gifPaths_[index]).fileName());
}

void GIFCyclerService::startCycle() {
  if (gifPaths_.size() < 2) return;
  const double seconds = minInterval + random_() * (maxInterval - minInterval);
  const quint64 generation = ++cycleGeneration_;
  cyclePending_ = true;
  const auto sameCycle = [generation](const GIFCyclerService& cycler) {
    return generation == cycler.cycleGeneration_;
  };
  scheduler_(std::chrono::milliseconds(qRound64(seconds * 1000)), guarded(this, sameCycle, [this] {
               cyclePending_ = false;
               switchToRandomGIF();
               startCycle();
             }));
}

void GIFCyclerService::feed() {
  const QDir dir(folder_);
  if (!dir.exists(kEating)) {
    cyclerLog(QStringLiteral("⚠️ 找不到 eat.gif，跳过投喂"));
    return;
  }
  if (isFeeding()) return;
  ++cycleGeneration_;
  cyclePending_ = false;
  setIsFeeding(true);
  setCurrentGIFPath(dir.filePath(kEating));
  cyclerLog(QStringLiteral("🍖 开始投喂"));
  scheduler_(feedingDuration, guarded(this, [this] { endFeeding(); }));
}

void GIFCyclerService::endFeeding() {
  setIsFeeding(false);
  cyclerLog(QStringLiteral("🐋 投喂结束，恢复游动"));
  switchToRandomGIF();
  startCycle();
}
