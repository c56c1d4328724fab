#include "chat/sessions/ContainerService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/NativeRequest.h"
#include "chat/sessions/ServiceIdURL.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"
#include "platform/SharedInstance.h"

#include <QGuiApplication>
#include <QNetworkReply>

ContainerService::ContainerService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                   SessionFolderRegistry& folders, const Clock& clock,
                                   QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session), folders_(folders), clock_(clock) {
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive) reloadOnActivation();
            });
  }
}

ContainerService& ContainerService::shared() {
  return SharedInstance<ContainerService>::installed("ContainerService");
}

QDateTime ContainerService::now() const {
  return QDateTime::fromMSecsSinceEpoch(clock_.nowMSecsSinceEpoch(), Qt::UTC);
}

void ContainerService::showBubble(const QString& message, BubbleColor color, double seconds) const {
  appState_->showBubble(message, color, seconds);
}

QList<PortState> ContainerService::ports() const {
  return {appState_.state(), conversations_.state()};
}

std::optional<QUrl> ContainerService::projectURL(const QString& projectId,
                                                 const QString& suffix) const {
  return ServiceIdURL::make(endpoint_, QStringLiteral("/api/native/containers/"), projectId,
                            suffix);
}

void ContainerService::send(const QByteArray& verb, const QUrl& url,
                            const std::optional<QJsonObject>& body,
                            std::function<void(const ServiceResponse&)> handler) {
  NativeRequest::send(session_, endpoint_, verb, url, body,
                      guarded(
                          this,
                          [tenant = requestGeneration_](const ContainerService& service) {
                            return service.requestGeneration_ == tenant;
                          },
                          std::move(handler)));
}

void ContainerService::loadProjects() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url =
      endpoint_.restURL(QStringLiteral("/api/native/containers"),
                        {{QStringLiteral("type"), QStringLiteral("project")}});
  if (!url) return;
  lastLoadAt_ = clock_.nowMSecsSinceEpoch();
  ++pendingLoads_;
  setIsLoading(true);
  send("GET", *url, std::nullopt, [this, changes = localChanges_](const ServiceResponse& response) {
    --pendingLoads_;
    setIsLoading(false);
    if (response.transportError || response.body.isEmpty()) return;
    if (changes != localChanges_) {
      // Applying it would drop the project just created (or bring back the one just deleted);
      // the next load brings what others changed meanwhile.
      AppLogger::shared().log(QStringLiteral("ContainerService"),
                              QStringLiteral("[loadProjects] 列表在本地改动前发出，丢弃这次结果"));
      return;
    }
    const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
    const std::optional<QList<QJsonObject>> entries =
        reply ? JsonRead::objectList(reply->value(QStringLiteral("containers"))) : std::nullopt;
    if (!entries) return;
    ProjectContainers list;
    const QDateTime at = now();
    for (const QJsonObject& entry : *entries)
      if (std::optional<ProjectContainer> project = ProjectContainer::fromJson(entry, at))
        list.append(*project);
    setProjects(list);
    setLoadedGeneration(loadedGeneration() + 1);
  });
}

void ContainerService::reloadOnActivation() {
  VELTO_EXPECT_MAIN_THREAD();
  if (lastLoadAt_ && clock_.nowMSecsSinceEpoch() - *lastLoadAt_ < activationReloadMinMSecs) return;
  loadProjects();
}

void ContainerService::resetForTenantChange() {
  ++requestGeneration_;
  pendingLoads_ = 0;
  folders_.removeAllSessionLists();
  QMetaObject::invokeMethod(
      this,
      [this] {
        setProjects({});
        // The old tenant's loads are dropped; one started since the reset is still loading.
        setIsLoading(pendingLoads_ > 0);
        setTenantGeneration(tenantGeneration() + 1);
      },
      Qt::QueuedConnection);
}
