#include "web/host/PageInjection.h"

#include "core/AppLogger.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/WebView.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

// The page script lives in a static library: naming its resource keeps the linker from dropping
// it. Q_INIT_RESOURCE declares a function in the enclosing namespace, so this stays outside.
static void initWebResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(web);
    return true;
  }();
  Q_UNUSED(done);
}

namespace PageInjection {

const QStringList& tokenKeys() {
  static const QStringList keys = {QStringLiteral("token"),         QStringLiteral("access_token"),
                                   QStringLiteral("accessToken"),   QStringLiteral("Authorization"),
                                   QStringLiteral("AUTHORIZATION"), QStringLiteral("kzq_token"),
                                   QStringLiteral("userToken"),     QStringLiteral("user_token"),
                                   QStringLiteral("PSM.token")};
  return keys;
}

QString jsonLiteral(const QStringList& list) {
  const QByteArray json =
      QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
  return json.isEmpty() ? QStringLiteral("null") : QString::fromUtf8(json);
}

QString jsonLiteral(const QString& text) {
  // One-element array, brackets taken off: Qt writes no bare JSON texts.
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  if (json.size() < 2) return QStringLiteral("null");
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

std::optional<QString> apiOrigin(const QString& apiBase) {
  const QUrl url(apiBase, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const QString host = url.host().toLower();
  if (!url.isValid() || scheme.isEmpty() || host.isEmpty()) return std::nullopt;
  QString origin = scheme + QStringLiteral("://") + host;
  const int port = url.port();
  const bool defaultPort = (port == 443 && scheme == QLatin1String("https")) ||
                           (port == 80 && scheme == QLatin1String("http"));
  if (port != -1 && !defaultPort) origin += u':' + QString::number(port);
  return origin;
}

QStringList tokenOrigins(const PanelHosts& hosts) {
  QStringList origins;
  for (const QString& host : hosts.reportHosts) origins.append(QStringLiteral("https://") + host);
  std::sort(origins.begin(), origins.end());
  return origins;
}

QStringList identityOrigins(const PanelHosts& hosts) {
  QStringList origins;
  for (const QString& host : hosts.ownAppHosts) origins.append(QStringLiteral("https://") + host);
  std::sort(origins.begin(), origins.end());
  if (!hosts.platformHomeHost.isEmpty())
    origins.append(QStringLiteral("https://") + hosts.platformHomeHost);
  return origins;
}

QString tokenPrefillScript(const QString& token, const QStringList& allowedOrigins,
                           const QString& label) {
  return QStringLiteral(
             "(function(){var allowed=%1;if(window.top!==window)return;"
             "if(allowed.indexOf(location.origin)<0)return;var t=%2;var bt='Bearer '+t;"
             "var keys=%3;for(var i=0;i<keys.length;i++){try{localStorage.setItem(keys[i],"
             "keys[i].indexOf('uthorization')>=0?bt:t);}catch(e){}}"
             "console.log('[KZQ-inject] '+%4+': localStorage pre-filled');})();")
      .arg(jsonLiteral(allowedOrigins), jsonLiteral(token), jsonLiteral(tokenKeys()),
           jsonLiteral(label));
}

QString residueClearScript(const QString& origin) {
  return QStringLiteral(
             "(function(){if(window.top!==window)return;if(location.origin!==%1)return;"
             "if(location.pathname.indexOf('/r/')!==0)return;var n=0;var keys=%2;"
             "for(var i=0;i<keys.length;i++){try{if(localStorage.getItem(keys[i])!==null)"
             "{localStorage.removeItem(keys[i]);n++;}}catch(e){}}"
             "window.__veltoKZQResidueCleared=n;})();")
      .arg(jsonLiteral(origin), jsonLiteral(tokenKeys()));
}

QString identityScript(const QString& deviceToken, const QString& tenantCode,
                       const QString& appVersion, const QStringList& capabilities,
                       const QStringList& allowedOrigins) {
  return QStringLiteral(
             "(function(){var allowed=%1;if(window.top!==window)return;"
             "if(allowed.indexOf(location.origin)<0)return;"
             "window.__VELTO_CLIENT__={v:1,platform:%2,appVersion:%3,capabilities:%4,"
             "deviceToken:%5,tenantCode:%6,tenantId:\"\",landing:null,theme:null};})();")
      .arg(jsonLiteral(allowedOrigins), jsonLiteral(QStringLiteral("macos")),
           jsonLiteral(appVersion), jsonLiteral(capabilities), jsonLiteral(deviceToken),
           jsonLiteral(tenantCode));
}

QString storageProbeScript(const QStringList& keys) {
  return QStringLiteral(
             "(function(){var keys=%1;var out={page:location.origin+location.pathname,keys:{}};"
             "for(var i=0;i<keys.length;i++){try{var v=localStorage.getItem(keys[i]);"
             "out.keys[keys[i]]=v===null?null:{len:v.length};}catch(e){out.keys[keys[i]]='err';}}"
             "try{var names=[];for(var "
             "j=0;j<localStorage.length;j++)names.push(localStorage.key(j));"
             "out.lsKeys=names.join(',');}catch(e){}return JSON.stringify(out);})()")
      .arg(jsonLiteral(keys));
}

std::optional<QString> prefillScriptFor(const std::optional<QUrl>& page,
                                        const std::optional<QString>& token,
                                        const PanelHosts& hosts, const QString& label) {
  if (!token || token->isEmpty()) return std::nullopt;
  if (PanelOriginTier::hostKind(page, hosts) != PanelHostKind::kzq) return std::nullopt;
  return tokenPrefillScript(*token, tokenOrigins(hosts), label);
}

std::optional<QString> identityScriptFor(const std::optional<QUrl>& page,
                                         const std::optional<QString>& deviceToken,
                                         const std::optional<QString>& tenantCode,
                                         const QString& appVersion, const PanelHosts& hosts) {
  if (!PanelOriginTier::mayReceiveDeviceToken(page, hosts)) return std::nullopt;
  return identityScript(deviceToken.value_or(QString()), tenantCode.value_or(QString()),
                        appVersion.isEmpty() ? QStringLiteral("0.0.0") : appVersion,
                        {QStringLiteral("auth.request")}, identityOrigins(hosts));
}

void checkResidueCleared(WebView& view, const QString& tag, const QString& apiBase) {
  if (!PanelOriginTier::isLiveReportURL(view.currentURL(), apiBase)) return;
  view.evaluate(QStringLiteral("window.__veltoKZQResidueCleared|0"), [tag](const QVariant& result) {
    if (result.typeId() == QMetaType::QString) return;
    bool isNumber = false;
    const double count = result.toDouble(&isNumber);
    if (!isNumber || count <= 0 || count != double(qint64(count))) return;
    AppLogger::shared().log(tag,
                            QStringLiteral("报告页清掉旧版 KZQ 票残留 ") +
                                QString::number(qint64(count)) + QStringLiteral(" 个键"),
                            AppLogger::Level::info);
  });
}

QString tokenLogDescription(const std::optional<QString>& token) {
  if (!token || token->isEmpty()) return QStringLiteral("nil");
  return QStringLiteral("len=") + QString::number(token->size());
}

std::optional<QString> domScript() {
  static const std::optional<QString> script = []() -> std::optional<QString> {
    initWebResources();
    QFile file(QStringLiteral(":/web/velto-dom.js"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file.readAll());
    if (decoder.hasError()) return std::nullopt;
    return text;
  }();
  return script;
}

}  // namespace PageInjection
