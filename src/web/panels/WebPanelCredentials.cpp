#include "web/panels/WebPanelCredentials.h"

#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace WebPanelCredentials {

namespace {

constexpr qint64 kPlatformCookieSeconds = 7200;
constexpr qint64 kDeviceCookieSeconds = 86400;
constexpr int kConsoleLineCap = 1000;

QString withoutLeadingDot(const QString& domain) {
  return domain.startsWith(u'.') ? domain.mid(1) : domain;
}

int labelCount(const QString& domain) {
  const QString bare = withoutLeadingDot(domain);
  return bare.isEmpty() ? 0 : int(bare.count(u'.')) + 1;
}

QNetworkCookie secureCookie(const QByteArray& name, const QString& value, const QString& domain,
                            const QDateTime& expires) {
  QNetworkCookie cookie(name, value.toUtf8());
  cookie.setDomain(domain);
  cookie.setPath(QStringLiteral("/"));
  cookie.setSecure(true);
  cookie.setExpirationDate(expires);
  return cookie;
}

}  // namespace

bool hostWithin(const QString& host, const QString& domain) {
  const QString h = host.toLower();
  const QString d = withoutLeadingDot(domain.toLower());
  if (h.isEmpty() || d.isEmpty()) return false;
  return h == d || h.endsWith(u'.' + d);
}

bool domainHasLabel(const QString& domain, const QString& word) {
  if (word.isEmpty()) return false;
  return withoutLeadingDot(domain.toLower()).split(u'.').contains(word.toLower());
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid()) return false;
  if (!a.userName().isEmpty() || !a.password().isEmpty()) return false;
  if (!b.userName().isEmpty() || !b.password().isEmpty()) return false;
  const QString scheme = a.scheme().toLower();
  if (scheme.isEmpty() || scheme != b.scheme().toLower()) return false;
  const QString host = a.host().toLower();
  if (host.isEmpty() || host != b.host().toLower()) return false;
  const std::optional<int> portA = effectivePort(a);
  return portA && portA == effectivePort(b);
}

LoadRoute loadRoute(const QUrl& url, const std::optional<QString>& kzqToken,
                    const PanelHosts& hosts) {
  const bool hasToken = kzqToken && !kzqToken->isEmpty();
  if (hasToken && PanelOriginTier::hostKind(url, hosts) == PanelHostKind::kzq)
    return LoadRoute::platform;
  if (PanelOriginTier::mayReceiveDeviceToken(url, hosts)) return LoadRoute::deviceToken;
  return LoadRoute::bare;
}

QList<QNetworkCookie> platformCookies(const QString& token, const QString& cookieDomain,
                                      const QDateTime& now) {
  if (token.isEmpty() || labelCount(cookieDomain) < 2) return {};
  const QString domain = u'.' + withoutLeadingDot(cookieDomain.toLower());
  const QDateTime expires = now.addSecs(kPlatformCookieSeconds);
  return {secureCookie("Authorization", QStringLiteral("Bearer ") + token, domain, expires),
          secureCookie("access_token", token, domain, expires),
          secureCookie("token", token, domain, expires)};
}

std::optional<QNetworkCookie> deviceTokenCookie(const QString& token, const QString& host,
                                                const QDateTime& now) {
  const QString lower = host.toLower();
  if (token.isEmpty() || lower.isEmpty()) return std::nullopt;
  const qsizetype dot = lower.indexOf(u'.');
  const QString parent = dot < 0 ? QString() : lower.mid(dot + 1);
  // A parent of one label is a public suffix: the cookie stays with the host itself.
  const QString domain = labelCount(parent) >= 2 ? u'.' + parent : lower;
  return secureCookie("velto_token", token, domain, now.addSecs(kDeviceCookieSeconds));
}

QUrl cookieOrigin(const QNetworkCookie& cookie) {
  QUrl origin;
  origin.setScheme(QStringLiteral("https"));
  origin.setHost(withoutLeadingDot(cookie.domain()));
  return origin;
}

bool shouldReissueWithDeviceToken(QWebEnginePage::NavigationType type, bool isMainFrame,
                                  const QUrl& target, const QUrl& shown,
                                  const std::optional<QString>& deviceToken,
                                  const PanelHosts& hosts) {
  if (type != QWebEnginePage::NavigationTypeLinkClicked || !isMainFrame) return false;
  if (!deviceToken || deviceToken->isEmpty()) return false;
  if (!PanelOriginTier::mayReceiveDeviceToken(target, hosts)) return false;
  return sameOrigin(target, shown);
}

int navigationTypeNumber(QWebEnginePage::NavigationType type) {
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
      return 0;
    case QWebEnginePage::NavigationTypeFormSubmitted:
      return 1;
    case QWebEnginePage::NavigationTypeBackForward:
      return 2;
    case QWebEnginePage::NavigationTypeReload:
      return 3;
    default:
      return -1;
  }
}

QString cookieListing(const QList<QNetworkCookie>& cookies, const QStringList& words) {
  QStringList entries;
  for (const QNetworkCookie& cookie : cookies) {
    const bool picked = std::any_of(words.begin(), words.end(), [&](const QString& word) {
      return domainHasLabel(cookie.domain(), word);
    });
    if (!picked) continue;
    const QString value = QString::fromUtf8(cookie.value());
    entries << QString::fromUtf8(cookie.name()) + u'=' +
                   (value.isEmpty() ? QStringLiteral("nil")
                                    : QStringLiteral("len=") + QString::number(value.size()));
  }
  return QStringLiteral("🍪 kzq cookies (") + QString::number(entries.size()) +
         QStringLiteral("): ") + entries.join(QStringLiteral(", "));
}

QString sanitizedConsoleLine(const QString& line, const QList<std::optional<QString>>& tokens) {
  QString out = line;
  for (const std::optional<QString>& token : tokens)
    if (token && !token->isEmpty())
      out.replace(*token, QStringLiteral("len=") + QString::number(token->size()));
  if (out.size() > kConsoleLineCap) out = out.left(kConsoleLineCap) + QStringLiteral("…");
  return out;
}

}  // namespace WebPanelCredentials

struct WebCookieMirror::Pending {
  QList<QNetworkCookie> waiting;
  std::function<void(bool)> done;
  QTimer* deadline = nullptr;
};

namespace {

bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
  const auto bare = [](const QString& domain) {
    return (domain.startsWith(u'.') ? domain.mid(1) : domain).toLower();
  };
  return a.name() == b.name() && a.value() == b.value() && bare(a.domain()) == bare(b.domain()) &&
         (a.path().isEmpty() ? QStringLiteral("/") : a.path()) ==
             (b.path().isEmpty() ? QStringLiteral("/") : b.path());
}

bool sameSlot(const QNetworkCookie& a, const QNetworkCookie& b) {
  return a.name() == b.name() && a.domain().toLower() == b.domain().toLower() &&
         a.path() == b.path();
}

}  // namespace

WebCookieMirror::WebCookieMirror(QWebEngineCookieStore* store, QObject* parent)
    : QObject(parent), store_(store) {
  connect(store_, &QWebEngineCookieStore::cookieAdded, this, &WebCookieMirror::onAdded);
  connect(store_, &QWebEngineCookieStore::cookieRemoved, this, &WebCookieMirror::onRemoved);
  store_->loadAllCookies();
}

void WebCookieMirror::onAdded(const QNetworkCookie& cookie) {
  cookies_.removeIf([&](const QNetworkCookie& known) { return sameSlot(known, cookie); });
  cookies_.append(cookie);
  // Completing a write may start another; walk a copy.
  const QList<std::shared_ptr<Pending>> pending = pending_;
  for (const std::shared_ptr<Pending>& write : pending) {
    write->waiting.removeIf([&](const QNetworkCookie& c) { return sameCookie(c, cookie); });
    if (!write->waiting.isEmpty() || !write->done) continue;
    pending_.removeAll(write);
    write->deadline->deleteLater();
    std::exchange(write->done, nullptr)(true);
  }
}

void WebCookieMirror::onRemoved(const QNetworkCookie& cookie) {
  cookies_.removeIf([&](const QNetworkCookie& known) {
    return sameSlot(known, cookie) && known.value() == cookie.value();
  });
}

void WebCookieMirror::write(const QList<QNetworkCookie>& cookies, int deadlineMs,
                            std::function<void(bool allEchoed)> done) {
  auto pending = std::make_shared<Pending>();
  pending->waiting = cookies;
  pending->done = std::move(done);
  if (cookies.isEmpty()) {
    QTimer::singleShot(0, this, [pending] { std::exchange(pending->done, nullptr)(true); });
    return;
  }
  pending->deadline = new QTimer(this);
  pending->deadline->setSingleShot(true);
  connect(pending->deadline, &QTimer::timeout, this, [this, pending] {
    pending_.removeAll(pending);
    pending->deadline->deleteLater();
    if (pending->done) std::exchange(pending->done, nullptr)(false);
  });
  pending_.append(pending);
  pending->deadline->start(deadlineMs);
  for (const QNetworkCookie& cookie : cookies) {
    const QUrl origin = WebPanelCredentials::cookieOrigin(cookie);
    if (cookie.domain().startsWith(u'.')) {
      store_->setCookie(cookie, origin);
      continue;
    }
    // A domain attribute always makes a domain cookie; a host's own cookie goes without one.
    QNetworkCookie hostOnly = cookie;
    hostOnly.setDomain(QString());
    store_->setCookie(hostOnly, origin);
  }
}
