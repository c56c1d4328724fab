#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QUrl;
class QWebEngineCookieStore;
struct PanelHosts;

// Which credential a page of the embedded web panel receives, and how: the business platform's
// token as three cookies of the service's cookie domain (and the pre-fill script), the device
// token as the "velto_token" cookie and an Authorization header, or nothing at all. Pure rules;
// logs say of a token only its length.
namespace WebPanelCredentials {

// How a page is loaded: with the platform cookies, with the device token, or bare.
enum class LoadRoute { platform, deviceToken, bare };

// Whether `host` is `domain` or lies under it, label by label: "a.velto.cn" lies under
// "velto.cn" and ".velto.cn", "evilvelto.cn" does not. Case is ignored; empty texts never match.
bool hostWithin(const QString& host, const QString& domain);
// Whether one of the dot-separated labels of `domain` is `word`.
bool domainHasLabel(const QString& domain, const QString& word);
// The same lower-cased scheme, lower-cased host and effective port, without user parts.
bool sameOrigin(const QUrl& a, const QUrl& b);

LoadRoute loadRoute(const QUrl& url, const std::optional<QString>& kzqToken,
                    const PanelHosts& hosts);

// "Authorization" ("Bearer " + token), "access_token" and "token" for the service cookie
// domain, path "/", Secure, for two hours; none without a token or for a domain of fewer than
// two labels (a cookie for ".com" would reach every site under it).
QList<QNetworkCookie> platformCookies(const QString& token, const QString& cookieDomain,
                                      const QDateTime& now);
// "velto_token" for `host`: the host's parent domain when that keeps two labels or more
// ("docs.velto.cn" gives ".velto.cn"), else the host alone ("velto.cn" never gives ".com");
// path "/", Secure, for a day. None without a token or a host.
std::optional<QNetworkCookie> deviceTokenCookie(const QString& token, const QString& host,
                                                const QDateTime& now);
// The https origin a cookie is written for: its domain without the leading dot.
QUrl cookieOrigin(const QNetworkCookie& cookie);

// Whether a navigation is loaded again with the device token: a clicked link only (a form keeps
// its method and body), in the main frame, to a page that may receive the device token and has
// the shown page's scheme, host and port, while a device token is known.
bool shouldReissueWithDeviceToken(QWebEnginePage::NavigationType type, bool isMainFrame,
                                  const QUrl& target, const QUrl& shown,
                                  const std::optional<QString>& deviceToken,
                                  const PanelHosts& hosts);

// The navigation type's number in the panel's log: link 0, form 1, back/forward 2, reload 3,
// other -1.
int navigationTypeNumber(QWebEnginePage::NavigationType type);

// "🍪 kzq cookies (<n>): name=len=<l>, ...": the cookies whose domain has one of `words` as a
// label, in the given order; values only as their length ("nil" when empty).
QString cookieListing(const QList<QNetworkCookie>& cookies, const QStringList& words);

// A console line of a page as the log may hold it: each known token replaced by its length,
// cut to 1000 characters.
QString sanitizedConsoleLine(const QString& line, const QList<std::optional<QString>>& tokens);

}  // namespace WebPanelCredentials

// The cookies of a web engine's store as its signals told them, and writes that complete: the
// store's setCookie has no completion, so a write is done when the store echoes each cookie
// back through cookieAdded, or when the deadline passes. Main thread.
class WebCookieMirror : public QObject {
  Q_OBJECT

 public:
  explicit WebCookieMirror(QWebEngineCookieStore* store, QObject* parent = nullptr);

  // Every cookie the store announced and has not removed, oldest first.
  QList<QNetworkCookie> cookies() const { return cookies_; }
  // Writes `cookies` and calls `done` once, on the main thread, with whether every one was
  // echoed before `deadlineMs` passed.
  void write(const QList<QNetworkCookie>& cookies, int deadlineMs,
             std::function<void(bool allEchoed)> done);

 private:
  struct Pending;
  void onAdded(const QNetworkCookie& cookie);
  void onRemoved(const QNetworkCookie& cookie);

  QWebEngineCookieStore* store_;
  QList<QNetworkCookie> cookies_;
  QList<std::shared_ptr<Pending>> pending_;
};
