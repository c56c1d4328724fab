#include "chat/ui/CloudPCResume.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ChatEngine.h"
#include "chat/ui/CloudPCConsent.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "state/AppState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace {

constexpr std::chrono::seconds kResumeTimeout{10};

const QString& reopenText() {
  static const QString text = QStringLiteral(
      "请重新打开这个对话的云电脑，并把实时画面显示在右侧。我已同意按开机时长扣原力。");
  return text;
}

}  // namespace

CloudPCResume::CloudPCResume(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

void CloudPCResume::setResuming(bool resuming) {
  if (resuming_ == resuming) return;
  resuming_ = resuming;
  Q_EMIT resumingChanged();
}

bool CloudPCResume::isCloudPCView(const QUrl& url, const QString& apiBaseURL) {
  const QUrl base(apiBaseURL);
  if (!url.isValid() || !base.isValid() || url.host().isEmpty()) return false;
  const auto defaultPort = [](const QUrl& u) {
    return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
  };
  return url.scheme().toLower() == base.scheme().toLower() &&
         url.host().toLower() == base.host().toLower() && defaultPort(url) == defaultPort(base) &&
         url.path().startsWith(QLatin1String(viewPathPrefix));
}

void CloudPCResume::resume() {
  if (resuming_ || env_.engine.isPending()) return;
  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  if (!sessionId) return;
  const std::optional<QUrl> url = env_.endpoint.restURL(QLatin1String(path));
  if (!url) return;
  const QString session = *sessionId;
  setResuming(true);
  ServiceRequest::postJSON(env_.session, env_.endpoint.requestWithCommonHeaders(*url),
                           QJsonObject{{QStringLiteral("session_id"), session}}, kResumeTimeout,
                           guarded(this, [this, session](const ServiceResponse& response) {
                             apply(session, response);
                           }));
}

void CloudPCResume::apply(const QString& sessionId, const ServiceResponse& response) {
  setResuming(false);
  if (env_.engine.currentSessionId() != sessionId) return;  // the user moved on meanwhile

  const auto failQuery = [this] {
    env_.state.showBubble(QStringLiteral("暂时无法查询云电脑，请稍后重试"), BubbleColor::warning,
                          3);
  };
  const auto failView = [this] {
    env_.state.showBubble(QStringLiteral("云电脑画面地址无效，请稍后重试"), BubbleColor::warning,
                          3);
  };
  if (response.transportError || response.status != 200) return failQuery();
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  const QJsonObject reply = document.object();
  if (!document.isObject() || reply.isEmpty()) return failQuery();
  if (!reply.value(QLatin1String("ok")).isBool() || !reply.value(QLatin1String("ok")).toBool())
    return failQuery();
  const QJsonValue running = reply.value(QLatin1String("running"));
  if (!running.isBool()) return failQuery();

  if (!running.toBool()) {
    env_.consent.setConsent(true, sessionId);
    env_.engine.sendToSessionAgent(reopenText(), {});
    return;
  }

  const QJsonValue address = reply.value(QLatin1String("url"));
  const QUrl url(address.toString(), QUrl::StrictMode);
  const bool sidePanelOn = env_.sidePanel.enabled && env_.sidePanel.enabled();
  if (!address.isString() || !url.isValid() || !isCloudPCView(url, env_.endpoint.apiBaseURL()) ||
      !sidePanelOn || !env_.sidePanel.openTab)
    return failView();

  const QList<EvictedTab> evicted =
      env_.sidePanel.openTab(sessionId, QStringLiteral("cloud_pc:") + sessionId, address.toString(),
                             QStringLiteral("云电脑"));
  if (!evicted.isEmpty()) {
    QStringList names;
    for (const EvictedTab& tab : evicted) names.append(tab.id + u'(' + tab.kind + u')');
    AppLogger::shared().log(QStringLiteral("SidePanel"), QStringLiteral("s:%1 满 %2 个，淘汰 %3")
                                                             .arg(sessionId)
                                                             .arg(tabLimit)
                                                             .arg(names.join(u',')));
  }
  if (env_.sidePanel.syncWebViewPool) env_.sidePanel.syncWebViewPool();
}
