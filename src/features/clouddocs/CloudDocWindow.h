#pragma once

#include "web/ScriptMessage.h"
#include "web/host/WebViewDelegate.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class CloudDocWindowRegistry;
class WebView;
class QWebEngineProfile;

// A cloud document's window: its web view on the app's profile, the page bridge "veltoDocAuth"
// (auth codes and opening site addresses in the browser, answered only to the top document of
// the site), the rule of clicked links, the page's title and one reload after a crash.
class CloudDocWindow : public QWidget, public RefusingWebViewDelegate, public ScriptMessageHandler {
  Q_OBJECT

 public:
  CloudDocWindow(const QUrl& url, const QString& key, CloudDocWindowRegistry& registry,
                 QWebEngineProfile* profile);

  WebView* webView() const { return view_; }
  int reloadsAfterCrash() const { return reloadsAfterCrash_; }

  void didReceiveScriptMessage(const ScriptMessage& message) override;

  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override;
  void loadFinished(WebView* view) override;
  void loadFailed(WebView* view, int code, const QString& description, bool afterCommit) override;
  void renderProcessTerminated(WebView* view) override;
  void windowCloseRequested(WebView*) override {}
  // No page of a document window opens a dialog.
  std::optional<WebPageDialogAnswer> pageDialog(WebView*, const WebPageDialog&) override {
    return WebPageDialogAnswer{};
  }

 private:
  void handleMessage(const ScriptMessage& message);
  void openExternal(const QString& requestId, const std::optional<QString>& raw);
  void deliver(const QString& requestId, const QJsonObject& payload);

  QPointer<CloudDocWindowRegistry> registry_;
  WebView* view_;
  int reloadsAfterCrash_ = 0;
};
