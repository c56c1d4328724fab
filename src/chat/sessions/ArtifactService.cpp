#include "chat/sessions/ArtifactService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/NativeRequest.h"
#include "chat/sessions/ServiceIdURL.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

namespace {

// The elements of a reply that is a JSON array of objects, decoded; none for any other body.
std::optional<ArtifactItems> artifactItems(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isArray()) return std::nullopt;
  const std::optional<QList<QJsonObject>> elements = JsonRead::objectList(document.array());
  if (!elements) return std::nullopt;
  ArtifactItems items;
  for (const QJsonObject& element : *elements)
    if (std::optional<ArtifactItem> item = ArtifactItem::fromJson(element)) items.append(*item);
  return items;
}

}  // namespace

ArtifactService::ArtifactService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                 QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session) {}

ArtifactService& ArtifactService::shared() {
  return SharedInstance<ArtifactService>::installed("ArtifactService");
}

void ArtifactService::load(const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  currentSessionId_ = sessionId;
  if (sessionId == loadedSessionId_) return;
  ++generation_;
  if (task_) task_->abort();
  task_ = nullptr;
  setIsLoading(false);
  setItems({});
  loadedSessionId_.reset();
  if (sessionId && !sessionId->isEmpty()) fetch(*sessionId, true);
}

void ArtifactService::fetch(const QString& sessionId, bool force,
                            std::function<void()> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto settle = [&completion] {
    if (completion) completion();
  };
  if (sessionId.isEmpty()) return settle();
  if (!force && loadedSessionId_ == sessionId && !items().isEmpty()) return settle();
  const std::optional<QUrl> url = ServiceIdURL::make(
      endpoint_, QStringLiteral("/api/native/sessions/"), sessionId, QStringLiteral("/artifacts"),
      {{QStringLiteral("limit"), QString::number(fetchLimit)}});
  if (!url) return settle();

  const quint64 generation = ++generation_;
  if (task_) task_->abort();
  setIsLoading(true);
  task_ = NativeRequest::send(
      session_, endpoint_, "GET", *url, std::nullopt,
      guarded(this, [this, generation, sessionId,
                     completion = std::move(completion)](const ServiceResponse& response) {
        finish(generation, sessionId, response);
        if (completion) completion();
      }));
}

void ArtifactService::finish(quint64 generation, const QString& sessionId,
                             const ServiceResponse& response) {
  // A cancelled or superseded request leaves the state to the newer one.
  if (generation != generation_) return;
  task_ = nullptr;
  setIsLoading(false);
  if (currentSessionId_ && currentSessionId_ != sessionId) return;
  if (response.transportError || response.status != 200 || response.body.isEmpty()) return;
  std::optional<ArtifactItems> decoded = artifactItems(response.body);
  if (!decoded) return;
  setItems(*decoded);
  loadedSessionId_ = sessionId;
}
