#include "web/sidepanel/PooledWebViewHost.h"

#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <cmath>

PooledWebViewHost::PooledWebViewHost(SidePanelWebViewPool& pool, const SidePanelTab& tab,
                                     const PanelOwner& owner,
                                     const std::optional<QString>& kzqToken,
                                     std::optional<double> pageZoom, QWidget* parent)
    : QWidget(parent),
      pool_(pool),
      tab_(tab),
      owner_(owner),
      kzqToken_(kzqToken),
      pageZoom_(pageZoom) {
  setObjectName(QStringLiteral("PooledWebViewHost"));
  mount();
}

PooledWebViewHost::~PooledWebViewHost() {
  dismantle();
}

void PooledWebViewHost::update(const SidePanelTab& tab, const PanelOwner& owner,
                               const std::optional<QString>& kzqToken,
                               std::optional<double> pageZoom) {
  tab_ = tab;
  owner_ = owner;
  kzqToken_ = kzqToken;
  pageZoom_ = pageZoom;
  mount();
}

void PooledWebViewHost::mount() {
  if (!pool_.store()->shouldMountWebView(owner_, tab_.id)) return;
  WebView* view = pool_.acquire(tab_, owner_, kzqToken_);
  if (!view) return;
  if (view->parentWidget() != this) {
    // Another host's, or the parking window's: it moves here with its page.
    if (QWidget* previous = view->parentWidget(); previous && previous->layout())
      previous->layout()->removeWidget(view);
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
  }
  if (pageZoom_ && std::abs(view->zoomFactor() - *pageZoom_) > 0.0005)
    view->setZoomFactor(*pageZoom_);
}

void PooledWebViewHost::dismantle() {
  for (WebView* view : findChildren<WebView*>(Qt::FindDirectChildrenOnly)) {
    view->hide();
    view->setParent(nullptr);
  }
}

WebView* PooledWebViewHost::mountedView() const {
  return findChild<WebView*>(QString(), Qt::FindDirectChildrenOnly);
}

void PooledWebViewHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (WebView* view = mountedView()) view->setGeometry(rect());
}
