#include "workspace/experts/ExpertService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/NativeRequest.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace {

// The list under the answer's top-level `key`, when every element is an object.
std::optional<QList<QJsonObject>> listUnder(const ServiceResponse& response, const QString& key) {
  if (response.transportError || response.status != 200) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue value = document.object().value(key);
  if (!value.isArray()) return std::nullopt;
  QList<QJsonObject> rows;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isObject()) return std::nullopt;
    rows.append(element.toObject());
  }
  return rows;
}

}  // namespace

ExpertService::ExpertService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                             DelayScheduler schedule, QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session), schedule_(std::move(schedule)) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) handleActivation();
    });
}

void ExpertService::setExperts(const Experts& experts) {
  VELTO_EXPECT_MAIN_THREAD();
  experts_ = experts;
  Q_EMIT expertsChanged();
}

std::optional<Expert> ExpertService::expert(const QString& expertId) const {
  for (const Expert& expert : experts_)
    if (expert.expertId == expertId) return expert;
  return std::nullopt;
}

void ExpertService::setSessionStore(ConversationService* conversations,
                                    SessionFolderRegistry* folders) {
  conversations_ = conversations;
  folders_ = folders;
}

ExpertService::Asked ExpertService::askedNow() const {
  return {config_ ? config_->ownerStamp() : OwnerStamp{}, tenantGeneration()};
}

bool ExpertService::stillOwns(const Asked& asked) const {
  return asked.generation == tenantGeneration() && (!config_ || config_->ownsWork(asked.owner));
}

void ExpertService::loadExperts(int retries) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/api/native/experts"));
  if (!url) return;
  lastLoadAt_ = QDateTime::currentDateTimeUtc();
  setIsLoading(true);
  const auto owned = [asked = askedNow()](const ExpertService& service) {
    return service.stillOwns(asked);
  };
  const auto answered = [this, owned, retries](const ServiceResponse& response) {
    if (const std::optional<QList<QJsonObject>> rows =
            listUnder(response, QStringLiteral("experts"))) {
      Experts list;
      for (const QJsonObject& row : *rows)
        if (std::optional<Expert> expert = Expert::fromJson(row)) list.append(*expert);
      setIsLoading(false);
      setLastLoadFailed(false);
      setExperts(list);
      setLoadedGeneration(loadedGeneration() + 1);
      return;
    }
    if (retries < 1) {
      setLastLoadFailed(true);
      setIsLoading(false);
      return;
    }
    const auto again = guarded(this, owned, [this, retries] { loadExperts(retries - 1); });
    if (schedule_)
      schedule_(retryDelay, again);
    else
      QTimer::singleShot(retryDelay, this, again);
  };
  NativeRequest::send(session_, endpoint_, "GET", *url, std::nullopt,
                      guarded(this, owned, answered));
}

void ExpertService::resetForTenantSwitch() {
  VELTO_EXPECT_MAIN_THREAD();
  setExperts({});
  setIsLoading(false);
  setLastLoadFailed(false);
  setTenantGeneration(tenantGeneration() + 1);
}

void ExpertService::fetchSessions(const QString& expertId, SessionsCompletion done) {
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<QUrl> url =
      endpoint_.restURLForId(QStringLiteral("/api/native/experts/"), expertId);
  if (!url || !conversations_) {
    postToMain(this, [done] { done(std::nullopt); });
    return;
  }
  url->setPath(url->path(QUrl::FullyEncoded) + QStringLiteral("/sessions"), QUrl::TolerantMode);
  NativeRequest::send(
      session_, endpoint_, "GET", *url, std::nullopt,
      [self = QPointer(this), expertId, done](const ServiceResponse& response) {
        const std::optional<QList<QJsonObject>> rows =
            listUnder(response, QStringLiteral("sessions"));
        // Answers its caller when the service is gone.
        if (!self || !rows || !self->conversations_) return done(std::nullopt);
        Conversations sessions;
        for (const QJsonObject& row : *rows)
          if (std::optional<Conversation> c = self->conversations_->decodeConversation(row))
            sessions.append(*c);
        if (self->folders_)
          self->folders_->saveSessionList(sessions, SessionFolderRegistry::ListKind::expert,
                                          expertId);
        done(sessions);
      });
}

void ExpertService::handleActivation(const QDateTime& now) {
  if (lastLoadAt_ && lastLoadAt_->secsTo(now) < activationQuietTime.count()) return;
  loadExperts(2);
}
