#pragma once

#include "web/ScriptMessage.h"

#include <QPointer>
#include <QWebEngineView>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTimer;
class QWebChannel;
class QWebEngineHttpRequest;
class QWebEngineProfile;
class WebPage;
class WebViewDelegate;

// The app's web view: a page of the app's profile with script-message handlers under
// `window.webkit.messageHandlers.<name>.postMessage` (main frame only), user scripts that run
// at document start in the main frame, a delegate for every decision, and a load deadline.
class WebView : public QWebEngineView {
  Q_OBJECT

 public:
  static constexpr int kCancelledCode = -999;
  static constexpr int kTimedOutCode = -1001;

  explicit WebView(QWebEngineProfile* profile, QWidget* parent = nullptr);
  ~WebView() override;

  // A view on a fresh off-the-record profile of its own, with no message shim, no channel and
  // no user scripts: nothing of the app's storage or bridge reaches its pages.
  static WebView* makeIsolated(QWidget* parent = nullptr);
  bool isIsolated() const { return channel_ == nullptr; }

  // The delegate is held weakly through `owner`.
  void setDelegate(QObject* owner, WebViewDelegate* delegate);
  WebViewDelegate* delegate() const;

  void addScriptMessageHandler(const QString& name, std::shared_ptr<ScriptMessageHandler> handler);
  void removeScriptMessageHandler(const QString& name);
  QStringList scriptMessageHandlerNames() const;

  // At document start in the main frame; in every frame with `allFrames`.
  void addUserScript(const QString& source, bool allFrames = false);
  void removeAllUserScripts();
  int userScriptCount() const { return userScripts_; }

  // Loads `url`; a load not finished within `timeoutMs` is stopped and fails as timed out.
  void loadURL(const QUrl& url, int timeoutMs = 60000);
  // Loads a request with its own headers, under the same deadline.
  void loadRequest(const QWebEngineHttpRequest& request, int timeoutMs = 60000);
  void reloadPage();
  void reloadFromOrigin();
  void evaluate(const QString& script, std::function<void(const QVariant&)> done);
  // The same, answered by `scriptEvaluated` with `token`: reachable through the meta-object by
  // code that does not link the web engine (the end-to-end tests' hook in the program).
  Q_INVOKABLE void evaluateForToken(const QString& script, int token);
  QUrl currentURL() const;

  // From the page's bridge; public for the page and the channel object. A post counts only
  // while its document is the view's newest one and no navigation away from it is under way.
  void attachDocument(const QString& document);
  void deliverPacked(const QString& document, const QUrl& address, const QString& packed);
  // A navigation away from the current document was accepted and has not committed yet.
  bool navigationPending() const { return navigationPending_; }

 Q_SIGNALS:
  void scriptMessageDropped(const QString& reason);
  void scriptEvaluated(int token, const QVariant& result);

 private:
  friend class WebPage;
  WebView(QWebEngineProfile* profile, QWidget* parent, bool bridge);
  void rebuildShim();
  void onLoadingChanged(int status, int code, const QString& description);
  void onURLChanged();
  void navigationAccepted(const QUrl& url, QWebEnginePage::NavigationType type);
  void endNavigation();
  void checkDocumentScripts();

  WebPage* page_;
  QWebChannel* channel_;
  QObject* endpoint_;
  QPointer<QObject> delegateOwner_;
  WebViewDelegate* delegate_ = nullptr;
  std::map<QString, std::shared_ptr<ScriptMessageHandler>> handlers_;
  int userScripts_ = 0;
  bool loading_ = false;
  bool committed_ = false;
  bool timedOut_ = false;
  // The renderer died during a load: the load's own end, which follows, is the crash's and
  // not a failure of the page.
  bool loadLostToCrash_ = false;
  bool navigationPending_ = false;
  // Loads again since the last document that got the page's scripts (checkDocumentScripts).
  int scriptlessReloads_ = 0;
  QString document_;             // the newest document heard
  QString leaving_;              // the document a pending navigation leaves
  std::deque<QString> retired_;  // documents replaced since
  QTimer* deadline_;
};
