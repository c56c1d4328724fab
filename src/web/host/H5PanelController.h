#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class WebView;

// The navigation state of one H5 web view: whether it can go back, the view itself (held
// weakly; the panel or the side panel's pool owns it) and the page the home button returns to.
// It outlives rebuilds of a pooled tab's view. Main thread.
class H5PanelController : public QObject {
  Q_OBJECT

 public:
  explicit H5PanelController(QObject* parent = nullptr);

  bool canGoBack() const { return canGoBack_; }
  void setCanGoBack(bool value);
  WebView* webView() const { return webView_; }
  void setWebView(WebView* view) { webView_ = view; }
  std::optional<QUrl> homeURL() const { return homeURL_; }
  void setHomeURL(const std::optional<QUrl>& url) { homeURL_ = url; }

  // Loads the home page again with a plain request (no added headers); nothing without a home
  // page or a view.
  void goHome();

 Q_SIGNALS:
  void canGoBackChanged(bool canGoBack);

 private:
  bool canGoBack_ = false;
  QPointer<WebView> webView_;
  std::optional<QUrl> homeURL_;
};
