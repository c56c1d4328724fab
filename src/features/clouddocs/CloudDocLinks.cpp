#include "features/clouddocs/CloudDocLinks.h"

#include "web/WebOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrlQuery>

namespace CloudDocLinks {

bool isAddressSafeToken(const QString& text, qsizetype least, qsizetype most) {
  if (text.size() < least || text.size() > most) return false;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                         (u >= '0' && u <= '9') || u == '-' || u == '_';
    if (!allowed) return false;
  }
  return true;
}

bool isWellFormedId(const QString& id, bool allowEmpty) {
  if (id.isEmpty()) return allowEmpty;
  return isAddressSafeToken(id, 1, 64);
}

QUrl pageURL(const QUrl& base, const QString& docId, const std::optional<CloudDocAnchor>& anchor) {
  if (docId.isEmpty()) return base;
  QUrl page = base;
  QString path = page.path();
  if (!path.endsWith(u'/')) path += u'/';
  page.setPath(path + QStringLiteral("d/") + docId);
  if (!anchor) return page;
  QUrlQuery query(page);
  query.addQueryItem(anchor->name(), anchor->value);
  QUrl withAnchor = page;
  withAnchor.setQuery(query);
  return withAnchor.isValid() ? withAnchor : page;
}

bool isDocURL(const QUrl& url, const QUrl& base) {
  if (!base.isValid() || base.host().isEmpty() || url.host().isEmpty()) return false;
  return url.scheme().toLower() == QLatin1String("https") &&
         url.host().toLower() == base.host().toLower();
}

std::optional<QString> docIdFromURL(const QUrl& url, const QUrl& base) {
  if (!isDocURL(url, base)) return std::nullopt;
  const QStringList pieces = url.path().split(u'/', Qt::SkipEmptyParts);
  if (pieces.size() != 2 || pieces.at(0) != QLatin1String("d") || !isWellFormedId(pieces.at(1)))
    return std::nullopt;
  return pieces.at(1);
}

std::optional<QUrl> docURLFromString(const std::optional<QString>& text, const QUrl& base) {
  if (!text) return std::nullopt;
  const QUrl url(*text, QUrl::StrictMode);
  if (!url.isValid() || !isDocURL(url, base)) return std::nullopt;
  return url;
}

bool staysInWindow(const QUrl& url, const QUrl& base, const QStringList& suffixes) {
  if (isDocURL(url, base)) return true;
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  for (QString suffix : suffixes) {
    suffix = suffix.toLower();
    while (suffix.startsWith(u'.')) suffix.remove(0, 1);
    if (suffix.isEmpty()) continue;
    if (host == suffix || host.endsWith(u'.' + suffix)) return true;
  }
  return false;
}

std::optional<QString> bridgeScript(const QUrl& base) {
  if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
  // The origin goes in as a JSON string, so nothing in the address can break out of it.
  QByteArray origin = QJsonDocument(QJsonArray{webOrigin(base)}).toJson(QJsonDocument::Compact);
  origin = origin.mid(1, origin.size() - 2);
  return QStringLiteral(R"JS((function () {
  var expected = %1;
  if (window.location.origin !== expected) return;
  if (window.__velto_doc_bridge) return;
  var seq = 0;
  var pending = {};
  function call(payload) {
    return new Promise(function (resolve) {
      seq += 1;
      var id = "r" + seq;
      pending[id] = function (answer) {
        if (!pending[id]) return;
        delete pending[id];
        resolve(answer);
      };
      setTimeout(function () {
        if (pending[id]) pending[id]({ error: "timeout", message: "客户端未在 20 秒内应答" });
      }, 20000);
      payload.requestId = id;
      try {
        window.webkit.messageHandlers.veltoDocAuth.postMessage(payload);
      } catch (e) {
        pending[id]({ error: "bridge_unavailable", message: String(e) });
      }
    });
  }
  window.__velto_doc_bridge = {
    platform: "mac",
    version: 2,
    requestCode: function () { return call({ type: "requestCode" }); },
    openExternal: function (url) { return call({ type: "openExternal", url: String(url) }); },
    _deliver: function (id, payload) { if (pending[id]) pending[id](payload); }
  };
})();
)JS")
      .arg(QString::fromUtf8(origin));
}

}  // namespace CloudDocLinks
