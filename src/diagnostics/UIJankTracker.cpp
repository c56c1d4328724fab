#include "diagnostics/UIJankTracker.h"

#include "platform/Clock.h"
#include "platform/SettingsStore.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::array<const char*, JankScene::centreCount> kCentreNames = {
    "design", "pelko", "data",  "office",  "knowledge", "assets", "clouddoc_inbox", "persona",
    "canvas", "scene", "pattern", "projects", "experts", "usage", "prefs"};

bool isInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      return true;
    default:
      return false;
  }
}

}  // namespace

int JankDay::stepOf(double lagSeconds) {
  if (lagSeconds < stepEdges[0] || lagSeconds >= suspendGuard) return -1;
  int step = 0;
  while (step + 1 < int(stepEdges.size()) && lagSeconds >= stepEdges[size_t(step) + 1]) ++step;
  return step;
}

qint64 JankDay::p95LagMs(const std::array<qint64, 6>& histogram) {
  qint64 total = 0;
  for (const qint64 count : histogram) total += count;
  if (total == 0) return 0;
  const auto target = qint64(double(total) * 0.95);
  qint64 sum = 0;
  for (size_t step = 0; step < histogram.size(); ++step) {
    sum += histogram[step];
    if (sum >= target) return qint64(std::lround(stepEdges[step] * 1000));
  }
  return 4000;
}

QString JankDay::context(const JankScene& scene, bool scrolledRecently) {
  QString context = QStringLiteral("chat");
  for (int centre = 0; centre < JankScene::centreCount; ++centre) {
    if (scene.showing.test(size_t(centre))) {
      context = QString::fromLatin1(kCentreNames[size_t(centre)]);
      break;
    }
  }
  if (scene.streaming) context += QStringLiteral("|stream");
  if (scrolledRecently) context += QStringLiteral("|scroll");
  context += scene.messages <= 30   ? QStringLiteral("|m0")
             : scene.messages <= 80 ? QStringLiteral("|m30+")
                                    : QStringLiteral("|m80+");
  return context;
}

void JankDay::addLag(double lagSeconds, const std::function<QString()>& context) {
  const int step = stepOf(lagSeconds);
  if (step < 0) return;
  ++histogram[size_t(step)];
  maxLagMs = std::max(maxLagMs, qint64(lagSeconds * 1000));
  ++counts[context() + QLatin1Char('|') + QString::fromLatin1(stepNames[size_t(step)])];
}

QVariantMap JankDay::stored() const {
  QVariantMap countMap;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) countMap.insert(it.key(), it.value());
  QVariantList hist;
  for (const qint64 count : histogram) hist.append(count);
  return {{QStringLiteral("day"), day},         {QStringLiteral("counts"), countMap},
          {QStringLiteral("hist"), hist},       {QStringLiteral("active"), activeSeconds},
          {QStringLiteral("samples"), samples}, {QStringLiteral("maxLag"), maxLagMs}};
}

JankDay JankDay::fromStored(const QVariant& value) {
  JankDay result;
  if (value.typeId() != QMetaType::QVariantMap) return result;
  const QVariantMap map = value.toMap();
  const QVariant day = map.value(QStringLiteral("day"));
  if (day.typeId() == QMetaType::QString) result.day = day.toString();
  const QVariant counts = map.value(QStringLiteral("counts"));
  if (counts.typeId() == QMetaType::QVariantMap) {
    const QVariantMap countMap = counts.toMap();
    const bool allIntegers =
        std::all_of(countMap.cbegin(), countMap.cend(), [](const QVariant& v) { return isInteger(v); });
    if (allIntegers)
      for (auto it = countMap.cbegin(); it != countMap.cend(); ++it)
        result.counts.insert(it.key(), it.value().toLongLong());
  }
  const QVariant hist = map.value(QStringLiteral("hist"));
  if (hist.typeId() == QMetaType::QVariantList) {
    const QVariantList list = hist.toList();
    if (list.size() == qsizetype(result.histogram.size()) &&
        std::all_of(list.cbegin(), list.cend(), [](const QVariant& v) { return isInteger(v); }))
      for (size_t i = 0; i < result.histogram.size(); ++i)
        result.histogram[i] = list.at(qsizetype(i)).toLongLong();
  }
  const QVariant active = map.value(QStringLiteral("active"));
  if (active.typeId() == QMetaType::Double) result.activeSeconds = active.toDouble();
  const QVariant samples = map.value(QStringLiteral("samples"));
  if (isInteger(samples)) result.samples = samples.toLongLong();
  const QVariant maxLag = map.value(QStringLiteral("maxLag"));
  if (isInteger(maxLag)) result.maxLagMs = maxLag.toLongLong();
  return result;
}

namespace {

qint64 activeMinutes(const JankDay& day) {
  return std::max<qint64>(1, qint64(day.activeSeconds / 60));
}

qint64 jankTotal(const JankDay& day) {
  qint64 total = 0;
  for (const qint64 count : day.histogram) total += count;
  return total;
}

}  // namespace

QString JankDay::reportMessage() const {
  return QStringLiteral("UI 卡顿日报 ") + day + QStringLiteral(" 卡顿 ") +
         QString::number(jankTotal(*this)) + QStringLiteral(" 次 / 活跃 ") +
         QString::number(activeMinutes(*this)) + QStringLiteral(" 分钟");
}

AppLogger::Extra JankDay::reportExtra() const {
  QList<std::pair<QString, qint64>> ranked(counts.keyValueBegin(), counts.keyValueEnd());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList top;
  for (qsizetype i = 0; i < ranked.size() && i < 6; ++i)
    top << ranked.at(i).first + QLatin1Char('=') + QString::number(ranked.at(i).second);
  const qint64 total = jankTotal(*this);
  const qint64 minutes = activeMinutes(*this);
  AppLogger::Extra extra{
      {QStringLiteral("metric"), QStringLiteral("ui_jank_daily")},
      {QStringLiteral("date"), day},
      {QStringLiteral("active_min"), QString::number(minutes)},
      {QStringLiteral("samples"), QString::number(samples)},
      {QStringLiteral("jank_total"), QString::number(total)},
      {QStringLiteral("jank_per_min"), QString::asprintf("%.2f", double(total) / double(minutes))},
      {QStringLiteral("max_lag_ms"), QString::number(maxLagMs)},
      {QStringLiteral("p95_lag_ms"), QString::number(p95LagMs(histogram))},
      {QStringLiteral("top_context"), top.join(QLatin1Char(','))},
  };
  for (size_t step = 0; step < histogram.size(); ++step)
    extra.insert(QStringLiteral("jank_") + QString::fromLatin1(stepNames[step]),
                 QString::number(histogram[step]));
  return extra;
}

UIJankTracker::UIJankTracker(AppLogger& logger, SettingsStore& store, const Clock& wallClock,
                             std::function<double()> now, const JankSceneSource& scenes,
                             QObject* parent)
    : QObject(parent),
      logger_(logger),
      store_(store),
      wallClock_(wallClock),
      now_(std::move(now)),
      scenes_(scenes) {
  timer_.setInterval(int(JankDay::tick * 1000));
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &UIJankTracker::sample);
}

void UIJankTracker::start() {
  day_ = JankDay::fromStored(store_.value(storeKey));
  rollDayIfNeeded();
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    application->installEventFilter(this);
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              setApplicationActive(state == Qt::ApplicationActive);
            });
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) setApplicationActive(true);
  }
}

void UIJankTracker::setApplicationActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    rollDayIfNeeded();
    lastFire_ = now_();
    timer_.start();
  } else {
    timer_.stop();
    persist();
  }
}

void UIJankTracker::sample() {
  const double now = now_();
  const double gap = now - lastFire_;
  lastFire_ = now;
  ++day_.samples;
  day_.activeSeconds += std::min(gap, 3 * JankDay::tick);
  if (day_.samples % samplesPerPersist == 0) {
    rollDayIfNeeded();
    persist();
  }
  // A tick that fires after the app lost activation is no jank.
  if (!active_) return;
  // To the microsecond, so that the edges (0.15 s, 8 s) are not lost to floating-point noise.
  const double lag = std::round((gap - JankDay::tick) * 1e6) / 1e6;
  day_.addLag(lag, [this, now] {
    return JankDay::context(scenes_.scene(), now - lastScrollAt_ < 0.4);
  });
}

bool UIJankTracker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel || event->type() == QEvent::Scroll)
    lastScrollAt_ = now_();
  return QObject::eventFilter(watched, event);
}

void UIJankTracker::rollDayIfNeeded() {
  const QString today =
      QDateTime::fromMSecsSinceEpoch(wallClock_.nowMSecsSinceEpoch()).toString(QStringLiteral("yyyy-MM-dd"));
  if (today == day_.day) return;
  if (!day_.day.isEmpty() && day_.samples > 0)
    logger_.log(QStringLiteral("UIPerf"), day_.reportMessage(), AppLogger::Level::info,
                day_.reportExtra());
  day_ = JankDay{};
  day_.day = today;
  persist();
}

void UIJankTracker::persist() {
  store_.setValue(storeKey, day_.stored());
}
