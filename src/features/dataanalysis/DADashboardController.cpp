#include "features/dataanalysis/DADashboardController.h"

#include "web/host/WebView.h"

#include <QWebEngineHistory>

void DADashboardController::refreshNavState() {
  setCanGoBack(webView && webView->history()->canGoBack());
  setCanGoForward(webView && webView->history()->canGoForward());
}
