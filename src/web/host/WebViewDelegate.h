#pragma once

#include <QStringList>
#include <QWebEnginePage>

#include <optional>

class QUrl;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class WebView;

// A page's alert, confirm or prompt, and how it was answered.
struct WebPageDialog {
  enum class Kind { alert, confirm, prompt };
  Kind kind = Kind::alert;
  QString text;
  QString defaultText;  // a prompt's
};
struct WebPageDialogAnswer {
  bool accepted = false;
  QString text;  // a prompt's, when accepted
};

// The decisions and load events of a web view, answered by its owner (a site's host).
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Whether the navigation goes ahead in the view.
  virtual bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                               bool isMainFrame) = 0;
  virtual void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) = 0;
  // The files for a page's file input; empty answers none.
  virtual QStringList chooseFiles(WebView* view, QWebEnginePage::FileSelectionMode mode,
                                  const QStringList& acceptedMimeTypes) = 0;
  virtual bool allowPermission(WebView* view, const QUrl& origin,
                               QWebEnginePage::Feature feature) = 0;
  virtual void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) = 0;
  virtual void loadStarted(WebView* view) = 0;
  // The first address change after a start: the new document is committed.
  virtual void loadCommitted(WebView* view) = 0;
  virtual void loadFinished(WebView* view) = 0;
  // `code` -999 means cancelled; `afterCommit` tells a broken page from one that never came.
  virtual void loadFailed(WebView* view, int code, const QString& description,
                          bool afterCommit) = 0;
  virtual void renderProcessTerminated(WebView* view) = 0;
  virtual void windowCloseRequested(WebView* view) = 0;
  // A page's dialog; none leaves it to the engine's own.
  virtual std::optional<WebPageDialogAnswer> pageDialog(WebView*, const WebPageDialog&) {
    return std::nullopt;
  }
};

// A delegate for a page kept to its own document: it opens no windows, fills no file inputs, is
// granted no permission and takes no notice of load starts and commits. Owners override what
// their page may do beyond that.
class RefusingWebViewDelegate : public WebViewDelegate {
 public:
  void newWindowRequested(WebView*, QWebEngineNewWindowRequest&) override {}
  QStringList chooseFiles(WebView*, QWebEnginePage::FileSelectionMode,
                          const QStringList&) override {
    return {};
  }
  bool allowPermission(WebView*, const QUrl&, QWebEnginePage::Feature) override { return false; }
  void loadStarted(WebView*) override {}
  void loadCommitted(WebView*) override {}
};
