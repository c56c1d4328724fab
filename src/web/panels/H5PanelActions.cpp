#include "web/panels/H5PanelActions.h"

#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/CallOnMainThread.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/WaitOnWorker.h"
#include "web/LiveReportLinks.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

namespace H5PanelActions {

namespace {

constexpr qsizetype kRefusedURLLogLength = 200;
// The request's own time limit bounds the wait; the margin covers the hop to the main thread.
constexpr std::chrono::seconds kDraftWaitMargin{5};

void h5Log(const char* tag, const QString& message,
           AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QString::fromLatin1(tag), message, level);
}

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString shortSession(const std::optional<QString>& sessionId) {
  return sessionId ? sessionId->left(8) : QStringLiteral("nil");
}

QJsonObject mainThreadBusy() {
  return {
      {QStringLiteral("ok"), false},
      {QStringLiteral("opened"), false},
      {QStringLiteral("reason"), QStringLiteral("main_thread_busy")},
      {QStringLiteral("timed_out"), true},
      {QStringLiteral("error"),
       QStringLiteral("open_h5_panel 未打开（main_thread_busy）：界面没有及时响应，可稍后重试")}};
}

QJsonObject opened(const QString& url) {
  return {
      {QStringLiteral("ok"), true}, {QStringLiteral("opened"), true}, {QStringLiteral("url"), url}};
}

bool isTrusted(const QString& url, const Environment& environment) {
  const QUrl address(url, QUrl::StrictMode);
  std::optional<QUrl> parsed;
  if (address.isValid() && !address.scheme().isEmpty()) parsed = address;
  return PanelOriginTier::isTrusted(parsed, environment.apiBase(), environment.hosts());
}

// What the page learns of the session and the token, read together on the main thread.
struct Surroundings {
  std::optional<QString> sessionId;
  std::optional<QString> token;
};

// Posts the placement to the main thread's queue; the caller does not wait for it.
void placeLater(const H5PreviewInfo& panel, const std::optional<QString>& sessionId,
                const Environment& environment, std::function<void()> then = {}) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [panel, sessionId, environment, then = std::move(then)] {
        placeH5PanelLogged(panel, sessionId, environment);
        if (then) then();
      },
      Qt::QueuedConnection);
}

}  // namespace

QJsonObject refusal() {
  const QString reason = QStringLiteral("untrusted_origin");
  return {{QStringLiteral("ok"), false},
          {QStringLiteral("opened"), false},
          {QStringLiteral("reason"), reason},
          {QStringLiteral("error"),
           QStringLiteral("open_h5_panel 拒绝（") + reason +
               QStringLiteral("）：面板只开自家报告页与白名单自家应用，不要重试")}};
}

QJsonObject openH5Panel(const QJsonObject& payload, const Environment& environment) {
  const std::optional<QString> url = JsonRead::string(payload, QStringLiteral("url"));
  if (!url)
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("missing url")}};
  const QString title =
      JsonRead::string(payload, QStringLiteral("title")).value_or(QStringLiteral("页面"));
  const std::optional<QString> requested = JsonRead::string(payload, QStringLiteral("session_id"));

  if (!isTrusted(*url, environment)) {
    h5Log("H5Panel",
          QStringLiteral("⚠️ open_h5_panel 拒绝：非自家源 url=") +
              url->left(kRefusedURLLogLength),
          AppLogger::Level::warn);
    return refusal();
  }

  const QUrl address(*url);
  if (LiveReportLinks::sameSchemeAndHost(address, environment.apiBase()) &&
      address.path().startsWith(QLatin1String("/r/live/"))) {
    // A live report carries no token and no draft, and its reply says whether it is on screen.
    const H5PreviewInfo panel{*url, title, std::nullopt};
    const std::optional<H5PanelPlacement> placement = callOnMainThread<H5PanelPlacement>(
        [panel, requested, environment] { return placeH5Panel(panel, requested, environment); },
        environment.mainThreadDeadline);
    if (!placement) return mainThreadBusy();
    const bool foreground = placement->place == H5PanelPlacement::Place::foreground;
    h5Log("H5Live", QStringLiteral("open_h5_panel 实时报告页 path=") + address.path() +
                        QStringLiteral(" sid=") + shortSession(placement->sessionId) +
                        QStringLiteral(" foreground=") + flag(foreground));
    QJsonObject reply = opened(*url);
    reply.insert(QStringLiteral("foreground"), foreground);
    return reply;
  }
  if (url->contains(QLatin1String("/r/live/")))
    h5Log("H5Live",
          QStringLiteral(
              "⚠️ open_h5_panel 路径含 /r/live/ 但不是本服务域名，按普通 H5 "
              "打开（不带 device_token） url=") +
              *url);

  H5DraftRequest request{JsonRead::object(payload, QStringLiteral("draftData")),
                         JsonRead::string(payload, QStringLiteral("sceneKey")), *url, title,
                         std::nullopt};
  h5Log("H5Draft", QStringLiteral("open_h5_panel url=") + *url + QStringLiteral(" hasDraftData=") +
                       flag(request.draftData.has_value()) + QStringLiteral(" hasSceneKey=") +
                       flag(request.sceneKey.has_value()));

  const std::optional<Surroundings> around = callOnMainThread<Surroundings>(
      // By value: a step that started late may outlive this call.
      [requested, environment] {
        std::optional<QString> session = requested;
        if (!session || session->isEmpty())
          session = environment.neighbours->chat->currentSessionId();
        return Surroundings{session,
                            environment.platformToken ? environment.platformToken() : std::nullopt};
      },
      environment.mainThreadDeadline);
  if (!around) return mainThreadBusy();
  request.sessionId = around->sessionId;
  const std::optional<QString>& token = around->token;
  h5Log("H5Draft",
        QStringLiteral("currentToken=") + (token ? QStringLiteral("✓") : QStringLiteral("nil")));

  if (token && !token->isEmpty()) {
    if (MainThreadCheck::isMainThread()) {
      saveDraftAndPlace(*token, request, environment);
    } else {
      const QString finalURL = saveH5Draft(*token, request, environment);
      placeLater({finalURL, title, token}, request.sessionId, environment);
    }
    return opened(*url);
  }
  // No token yet: the page opens now, and again with its draft once the business menu has one.
  placeLater({*url, title, std::nullopt}, request.sessionId, environment, [request, environment] {
    if (!environment.saveDraftWhenTokenReady) return;
    environment.saveDraftWhenTokenReady(
        request, [environment](const QString& token, const H5DraftRequest& deferred) {
          saveDraftAndPlace(token, deferred, environment);
        });
  });
  return opened(*url);
}

void saveH5Draft(const QString& token, const H5DraftRequest& request,
                 const Environment& environment, std::function<void(const QString& url)> done) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!request.draftData || !request.sceneKey) return done(request.url);
  const QString base = environment.draftStorageBase.trimmed();
  QNetworkAccessManager* network = environment.network ? environment.network() : nullptr;
  const QUrl endpoint(base.endsWith(u'/') ? base.chopped(1) + QLatin1String(kDraftStoragePath)
                                          : base + QLatin1String(kDraftStoragePath),
                      QUrl::StrictMode);
  if (base.isEmpty() || !network || !endpoint.isValid() || endpoint.host().isEmpty()) {
    h5Log("H5Draft", QStringLiteral("draft storage not configured, opening without a draft"),
          AppLogger::Level::warn);
    return done(request.url);
  }
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  h5Log("H5Draft", QStringLiteral("saving draft sceneKey=") + *request.sceneKey +
                       QStringLiteral(" uuid=") + uuid);
  QNetworkRequest post(endpoint);
  post.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  const QJsonObject body{{QStringLiteral("uuid"), uuid},
                         {QStringLiteral("sceneKey"), *request.sceneKey},
                         {QStringLiteral("data"), *request.draftData}};
  ServiceRequest::postJSON(
      *network, post, body, kDraftStorageTimeout,
      [url = request.url, uuid, done = std::move(done)](const ServiceResponse& response) {
        const std::optional<QJsonObject> reply =
            response.transportError ? std::nullopt : JsonRead::parseObject(response.body);
        const bool stored = reply && ServiceRequest::isSuccessEnvelope(*reply);
        // The reply is the platform's own text and may echo the draft: only its size is logged.
        h5Log("H5Draft", QStringLiteral("draft saved=") + flag(stored) +
                             QStringLiteral(" status=") + QString::number(response.status) +
                             QStringLiteral(" length=") + QString::number(response.body.size()));
        if (!stored) return done(url);
        const QString finalURL =
            url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("draftId=") + uuid;
        h5Log("H5Draft", QStringLiteral("finalURL=") + finalURL);
        done(finalURL);
      });
}

QString saveH5Draft(const QString& token, const H5DraftRequest& request,
                    const Environment& environment) {
  if (!request.draftData || !request.sceneKey) return request.url;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || MainThreadCheck::isMainThread()) return request.url;
  return waitOnWorker<QString>(*app,
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   kDraftStorageTimeout + kDraftWaitMargin),
                               request.url,
                               [token, request, environment](std::function<void(QString)> deliver) {
                                 saveH5Draft(token, request, environment,
                                             [deliver](const QString& url) { deliver(url); });
                               })
      .value;
}

void saveDraftAndPlace(const QString& token, const H5DraftRequest& request,
                       const Environment& environment) {
  VELTO_EXPECT_MAIN_THREAD();
  saveH5Draft(token, request, environment, [token, request, environment](const QString& url) {
    placeH5PanelLogged({url, request.title, token}, request.sessionId, environment);
  });
}

H5PanelPlacement placeH5Panel(const H5PreviewInfo& panel, const std::optional<QString>& sessionId,
                              const Environment& environment) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = environment.neighbours->chat->currentSessionId();
  if (environment.containerEnabled)
    return environment.openReportTab ? environment.openReportTab(panel, sessionId)
                                     : H5PanelPlacement::decide(sessionId, current);
  const H5PanelPlacement placement = H5PanelPlacement::decide(sessionId, current);
  if (placement.place == H5PanelPlacement::Place::foreground)
    environment.neighbours->preview->showPreview(panel);
  if (placement.sessionId)
    environment.neighbours->sessions->rememberPanel(*placement.sessionId, panel);
  return placement;
}

H5PanelPlacement placeH5PanelLogged(const H5PreviewInfo& panel,
                                    const std::optional<QString>& sessionId,
                                    const Environment& environment) {
  const H5PanelPlacement placement = placeH5Panel(panel, sessionId, environment);
  h5Log("H5Draft", QStringLiteral("open_h5_panel placed sid=") + shortSession(placement.sessionId) +
                       QStringLiteral(" place=") +
                       (placement.place == H5PanelPlacement::Place::foreground
                            ? QStringLiteral("foreground")
                            : QStringLiteral("background")));
  return placement;
}

}  // namespace H5PanelActions
