#include "web/host/H5PanelController.h"

#include "web/host/WebView.h"

H5PanelController::H5PanelController(QObject* parent) : QObject(parent) {}

void H5PanelController::setCanGoBack(bool value) {
  if (canGoBack_ == value) return;
  canGoBack_ = value;
  Q_EMIT canGoBackChanged(value);
}

void H5PanelController::goHome() {
  if (!homeURL_ || !webView_) return;
  webView_->loadURL(*homeURL_);
}
