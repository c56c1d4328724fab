#include "chat/sessions/ConversationService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/ConversationTimings.h"
#include "chat/sessions/ModelLibrary.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"

namespace {

const QString kModelsStickyKey = QStringLiteral("native_chat_sticky_model");

}  // namespace

void ConversationService::loadModels() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/api/native/models"));
  if (!url) return;
  // Any failure keeps the list the picker shows; nothing is reported.
  send("GET", *url, std::nullopt,
       [this](const ServiceResponse& response, QNetworkReply::NetworkError) {
         if (response.transportError || response.body.isEmpty()) return;
         const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
         const std::optional<ModelLibrary> library =
             reply ? ModelLibrary::parse(*reply) : std::nullopt;
         if (!library) return;
         setSelectableModels(library->models);
         setModelVendors(library->vendors);
         setDefaultModelId(library->defaultModel);
       });
}

QString ConversationService::modelForSession(const std::optional<QString>& sessionId) const {
  if (sessionId)
    if (const Conversation* record = listed(*sessionId);
        record && record->model && !record->model->isEmpty())
      return *record->model;
  return defaultModelId();
}

void ConversationService::setConversationModel(const QString& sessionId, const QString& model,
                                               std::function<void(bool accepted)> done) {
  VELTO_EXPECT_MAIN_THREAD();
  const Conversation* record = listed(sessionId);
  // An expert's session keeps its own model without changing the choice for new sessions.
  if (!record || !record->agentId || record->agentId->isEmpty())
    settings_.setValue(kModelsStickyKey, model);
  std::optional<QString> previous;
  changeListed(sessionId, [&](Conversation& changed) {
    previous = changed.model;
    changed.model = model.isEmpty() ? std::nullopt : std::optional<QString>(model);
  });
  saveCachedConversations(conversations_);
  patchSession(
      sessionId, {{QStringLiteral("model"), model}},
      [this, sessionId, previous, done](const ServiceResponse&) {
        // The cache must not keep a model the service refused.
        if (changeListed(sessionId, [&](Conversation& refused) { refused.model = previous; }))
          saveCachedConversations(conversations_);
        showFailureToast(QStringLiteral("切换模型失败，请重试"));
        if (done) done(false);
      },
      [done] {
        if (done) done(true);
      });
}

void ConversationService::setConversationThinking(const QString& sessionId,
                                                  std::optional<bool> thinking) {
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<bool> previous;
  changeListed(sessionId, [&](Conversation& changed) {
    previous = changed.thinking;
    changed.thinking = thinking;
  });
  saveCachedConversations(conversations_);
  const QJsonValue value = thinking ? QJsonValue(*thinking) : QJsonValue(QJsonValue::Null);
  patchSession(sessionId, {{QStringLiteral("thinking"), value}},
               [this, sessionId, previous](const ServiceResponse&) {
                 changeListed(sessionId,
                              [&previous](Conversation& refused) { refused.thinking = previous; });
                 appState_->showBubble(QStringLiteral("切换深度思考失败，请重试"),
                                       BubbleColor::error, ConversationTimings::toastSeconds);
               });
}

void ConversationService::clearSessionModel(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const Conversation* record = listed(sessionId);
  if (!record || !record->model) return;
  changeListed(sessionId, [](Conversation& changed) { changed.model = std::nullopt; });
  saveCachedConversations(conversations_);
}
