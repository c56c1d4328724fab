#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>

// The engine page as the deck service reaches it: one script evaluated in the page's main
// frame, and a picture of a part of the view. The deck web view implements it; the service
// holds it weakly and drops calls when no page exists.
class DeckPageScript {
 public:
  virtual ~DeckPageScript() = default;
  // `done` (optional) receives the script's value, invalid when it returned nothing.
  virtual void evaluate(const QString& script, std::function<void(const QVariant&)> done) = 0;
  // The view's pixels inside `rect` (in the page's CSS pixels); null when nothing is shown.
  virtual QImage snapshot(const QRectF& rect) = 0;
  // While kept (counted), the page is drawn even where no pane shows it, so that a walk's
  // snapshots have pixels.
  virtual void keepDrawn(bool /*keep*/) {}
};

// The page as long as its owner lives; callers check `alive()` before every step.
struct DeckPageRef {
  QPointer<QObject> owner;
  DeckPageScript* page = nullptr;
  bool alive() const { return owner && page; }
};
