#include "features/dataanalysis/DADashboardController.h"

#include "web/WebView.h"

#include <QWebEngineHistory>

void DADashboardController::refreshNavState() {
  setCanGoBack(webView && webView->history()->canGoBack());
  setCanGoForward(webView && webView->history()->canGoForward());
}
