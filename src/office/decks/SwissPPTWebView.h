#pragma once

#include "office/decks/DeckPageScript.h"
#include "web/host/WebViewDelegate.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class SwissPPTService;
class QWebEngineProfile;
class WebView;
struct ScriptMessage;

// The engine page's one web view, owned here for the life of the deck service: shown views
// borrow it (re-parented, never recreated), so the page and its slides survive them. It
// navigates only to the shipped engine page; http and https links open in the browser. Bridge
// messages count only from the engine page's main frame. Main thread.
class SwissPPTWebView : public QObject, public DeckPageScript, public RefusingWebViewDelegate {
  Q_OBJECT

 public:
  static constexpr const char* pageName = "swiss-ppt";
  static constexpr const char* handlerName = "swissBridge";

  SwissPPTWebView(SwissPPTService& service, QWebEngineProfile* profile,
              std::function<void(const QUrl&)> openExternally, QObject* parent = nullptr);
  ~SwissPPTWebView() override;

  // "velto-page://swiss-ppt/engine.html".
  static QUrl engineURL();
  // The web view, made and loaded on first use.
  WebView* view();
  bool showsFallback() const { return fallback_; }
  // The page follows the app's theme, now and after every load.
  void setDarkTheme(bool dark);

  void evaluate(const QString& script, std::function<void(const QVariant&)> done) override;
  QImage snapshot(const QRectF& rect) override;
  // A kept page that no pane shows is drawn in a window of its own that never goes on screen,
  // and goes back where it was when the last keep ends.
  void keepDrawn(bool keep) override;
  // A pane gave the view back (it went away); a kept page is drawn off screen again.
  void paneLeft();
  void receive(const ScriptMessage& message);

  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) override;
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override;
  void loadFinished(WebView* view) override;
  void loadFailed(WebView*, int, const QString&, bool) override {}
  void renderProcessTerminated(WebView*) override {}
  void windowCloseRequested(WebView*) override {}

 private:
  void openOutside(const QUrl& url);
  void stage();
  void unstage();

  SwissPPTService& service_;
  QPointer<SwissPPTService> serviceAlive_;
  QWebEngineProfile* profile_;
  std::function<void(const QUrl&)> openExternally_;
  QPointer<WebView> web_;
  bool fallback_ = false;
  bool dark_ = false;
  int keeps_ = 0;
  // Where a kept page is drawn while no pane shows it, and the pane it came from.
  std::unique_ptr<QWidget> stage_;
  QPointer<QWidget> stagedFrom_;
};

// Where the deck page shows: it borrows the deck web view while it exists and hands it back.
class DeckView : public QWidget {
  Q_OBJECT

 public:
  explicit DeckView(SwissPPTWebView& host, QWidget* parent = nullptr);
  ~DeckView() override;
  // Takes the view (back) into the pane.
  void holdView();

 private:
  QPointer<SwissPPTWebView> host_;
  QPointer<WebView> web_;
};
