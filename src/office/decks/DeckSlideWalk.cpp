#include "office/decks/DeckSlideWalk.h"

#include "core/Guarded.h"

#include <QJsonDocument>
#include <QTimer>

#include <utility>

namespace {

const QString kClosed = QStringLiteral("预览已关闭");

}  // namespace

DeckSlideWalk::DeckSlideWalk(DeckPageRef page, Done onDone, QObject* parent)
    : QObject(parent), page_(std::move(page)), onDone_(std::move(onDone)) {}

DeckSlideWalk::~DeckSlideWalk() {
  releasePage();
}

void DeckSlideWalk::start() {
  if (!pageAlive()) {
    finish(false, QStringLiteral("预览未就绪"));
    return;
  }
  keepsPage_ = true;
  page_.page->keepDrawn(true);
  evaluate(QStringLiteral("typeof window.__swissDeckCount === 'function' ? "
                          "window.__swissDeckCount() : -1"),
           [this](const QVariant& count) {
             const bool isNumber = count.typeId() == QMetaType::Double ||
                                   count.typeId() == QMetaType::Int ||
                                   count.typeId() == QMetaType::LongLong;
             const qint64 total = isNumber ? qint64(count.toDouble()) : -1;
             if (total == 0) return finish(false, QStringLiteral("无幻灯片"));
             if (total < 0) return finish(false, QStringLiteral("预览脚本未就绪"));
             total_ = int(std::min<qint64>(total, 10000));
             idx_ = 0;
             step();
           });
}

void DeckSlideWalk::step() {
  if (finished_) return;
  if (idx_ >= total_) {
    if (pageAlive()) page_.page->evaluate(QStringLiteral("window.__swissDeckGoto && window.__swissDeckGoto(0)"), {});
    releasePage();
    walkDone();
    return;
  }
  if (!pageAlive()) return finish(false, kClosed);
  evaluate(QStringLiteral("window.__swissDeckGoto && window.__swissDeckGoto(%1)").arg(idx_),
           [this](const QVariant&) { after(settleDelay, [this] { readSlide(); }); });
}

void DeckSlideWalk::next() {
  ++idx_;
  step();
}

void DeckSlideWalk::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  if (!pageAlive()) return finish(false, kClosed);
  const auto running = [](const DeckSlideWalk& walk) { return !walk.finished(); };
  page_.page->evaluate(script, guarded(this, running, std::move(done)));
}

void DeckSlideWalk::after(std::chrono::milliseconds delay, std::function<void()> step) {
  QTimer::singleShot(delay, this, [this, step = std::move(step)] {
    if (!finished_) step();
  });
}

void DeckSlideWalk::extractSlide(std::function<void(std::optional<QJsonObject>)> done) {
  if (!pageAlive()) return finish(false, kClosed);
  evaluate(QStringLiteral("window.__swissDeckExtract ? window.__swissDeckExtract() : ''"),
           [this, done = std::move(done)](const QVariant& result) {
             if (!pageAlive()) return finish(false, kClosed);
             std::optional<QJsonObject> slide;
             if (result.typeId() == QMetaType::QString) {
               const QJsonDocument document = QJsonDocument::fromJson(result.toString().toUtf8());
               if (document.isObject()) slide = document.object();
             }
             done(slide);
           });
}

void DeckSlideWalk::snapshotPreviewFrame(std::function<void(QImage)> done) {
  evaluate(QStringLiteral(
               "(function(){var f=document.querySelector('.preview-pane iframe');if(!f)return '';"
               "var r=f.getBoundingClientRect();return JSON.stringify({x:r.left,y:r.top,w:r.width,"
               "h:r.height});})()"),
           [this, done = std::move(done)](const QVariant& result) {
             const QJsonObject rect =
                 QJsonDocument::fromJson(result.toString().toUtf8()).object();
             const QJsonValue x = rect.value(QStringLiteral("x"));
             const QJsonValue y = rect.value(QStringLiteral("y"));
             const QJsonValue w = rect.value(QStringLiteral("w"));
             const QJsonValue h = rect.value(QStringLiteral("h"));
             if (!x.isDouble() || !y.isDouble() || !w.isDouble() || !h.isDouble() ||
                 w.toDouble() <= 2 || h.toDouble() <= 2 || !pageAlive())
               return done({});
             const QImage picture = page_.page->snapshot(
                 QRectF(x.toDouble(), y.toDouble(), w.toDouble(), h.toDouble()));
             done(picture.isNull() ? QImage()
                                   : picture.scaledToWidth(snapshotWidth, Qt::SmoothTransformation));
           });
}

void DeckSlideWalk::releasePage() {
  if (!std::exchange(keepsPage_, false) || !pageAlive()) return;
  page_.page->keepDrawn(false);
}

void DeckSlideWalk::finish(bool ok, const QString& message) {
  if (finished_) return;
  finished_ = true;
  releasePage();
  // Later than every step of this turn, and only while the walk is kept.
  QTimer::singleShot(0, this, [this, ok, message] {
    if (onDone_) std::exchange(onDone_, {})(ok, message);
  });
}
