#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QPointer>

class WebView;

// The navigation state of one dashboard panel: whether its web view can go back or forward.
class DADashboardController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  VELTO_OBSERVABLE(bool, canGoBack, setCanGoBack, false)
  VELTO_OBSERVABLE(bool, canGoForward, setCanGoForward, false)

 public:
  QPointer<WebView> webView;

  // Reads both flags from the web view (false without one).
  void refreshNavState();
};
