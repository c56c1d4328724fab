#pragma once

#include "web/ScriptMessage.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class WebCookieMirror;
class WebView;
class QWebEngineProfile;

// The process's one dashboard web view, kept while the centre is closed so that the page keeps
// its place and history, and dropped at an account change together with what it was given:
// the token cookies the app wrote are deleted and the token keys are removed from the
// dashboard origin's local storage in the page itself before the view goes (the next view's
// token script clears them too, before any page script runs).
class DAWebViewCache : public QObject {
  Q_OBJECT

 public:
  // `profile` is the persistent profile the view and its cookies live in.
  explicit DAWebViewCache(QWebEngineProfile* profile, QObject* parent = nullptr);
  ~DAWebViewCache() override;

  QWebEngineProfile* profile() const { return profile_; }
  WebCookieMirror& cookies() const { return *cookies_; }
  WebView* webView() const { return webView_; }
  // Keeps `view` (the cache owns it from now on), the cookies written for it and the origin
  // ("https://host[:port]") whose local storage took the token; empty: none did.
  void keep(WebView* view, const QList<QNetworkCookie>& writtenCookies,
            const QString& tokenOrigin = {});
  // The page messages of the cached view go to the panel showing it now.
  void setMessageTarget(std::function<void(const ScriptMessage&)> target);
  std::shared_ptr<ScriptMessageHandler> messageHandler() const;

  // Forgets the view and deletes its cookies and its page's token keys; the next showing builds
  // a new one. The view itself goes once its page has removed the keys (or after a deadline).
  void clear();
  static constexpr int kStorageClearDeadlineMs = 3000;

 private:
  class Forwarder;

  QWebEngineProfile* profile_;
  WebCookieMirror* cookies_;
  QPointer<WebView> webView_;
  QList<QNetworkCookie> written_;
  QString tokenOrigin_;
  std::shared_ptr<Forwarder> handler_;
};
