#include "chat/sessions/ConversationService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationTimings.h"
#include "chat/sessions/SessionText.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

namespace {

const QString kOperationsTag = QStringLiteral("Conversation");
const QString kStickyModelKey = QStringLiteral("native_chat_sticky_model");

bool operationsHasText(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

// Only a request that never left this machine may be sent again: one that timed out or was
// cut off after sending may have created the session already.
bool operationsNeverReachedService(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::ConnectionRefusedError ||
         error == QNetworkReply::HostNotFoundError;
}

QString operationsStatusText(const ServiceResponse& response) {
  return response.status != 0 ? QString::number(response.status) : QStringLiteral("-");
}

}  // namespace

void ConversationService::createConversation(const std::optional<QString>& containerId,
                                             const std::optional<QString>& expertId,
                                             CreateCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  // The new session is shown once it is made: a turn sent meanwhile waits for it in the engine,
  // so it goes out there and not in the session shown until then. Every way the create ends
  // (made, refused, failed, dropped for another identity) comes through here once.
  const quint64 ticket = engine_.beginSessionCreation();
  CreateCompletion ended = [this, ticket, completion](const std::optional<Conversation>& created) {
    engine_.endSessionCreation(ticket, created.has_value());
    if (completion) completion(created);
  };
  // One key for the request and its retry: the service creates at most one session for it.
  sendCreate(containerId, expertId, ended, QUuid::createUuid().toString(QUuid::WithoutBraces),
             identityGeneration_, false);
}

void ConversationService::sendCreate(const std::optional<QString>& containerId,
                                     const std::optional<QString>& expertId,
                                     const CreateCompletion& completion,
                                     const QString& idempotencyKey, quint64 identity,
                                     bool isRetry) {
  const auto complete = [completion](const std::optional<Conversation>& created) {
    if (completion) completion(created);
  };
  // A retry never goes out under the identity that came after a sign-out or tenant switch.
  if (identity != identityGeneration_) {
    complete(std::nullopt);
    return;
  }
  const std::optional<QString> deviceId = config_.deviceId();
  const std::optional<QString> unionId = config_.userUnionId();
  const std::optional<QUrl> url = deviceId && unionId
                                      ? endpoint_.restURL(QStringLiteral("/api/native/sessions"))
                                      : std::nullopt;
  if (!url) {
    complete(std::nullopt);
    return;
  }
  QJsonObject body{{QStringLiteral("device_id"), *deviceId},
                   {QStringLiteral("union_id"), *unionId},
                   {QStringLiteral("title"), QStringLiteral("新对话")}};
  if (operationsHasText(containerId)) body.insert(QStringLiteral("container_id"), *containerId);
  if (operationsHasText(expertId)) body.insert(QStringLiteral("agent_id"), *expertId);

  send(
      "POST", *url, body,
      [this, containerId, expertId, completion, complete, idempotencyKey, identity, isRetry](
          const ServiceResponse& response, QNetworkReply::NetworkError error) {
        if (response.transportError && !isRetry && operationsNeverReachedService(error)) {
          const int delay =
              QRandomGenerator::global()->bounded(ConversationTimings::createRetryMinMSecs,
                                                  ConversationTimings::createRetryMaxMSecs + 1);
          AppLogger::shared().log(kOperationsTag,
                                  QStringLiteral("createConversationCloud 失败，%1s 后重试")
                                      .arg(delay / 1000.0, 0, 'f', 2));
          after(std::chrono::milliseconds(delay),
                [this, containerId, expertId, completion, idempotencyKey, identity] {
                  sendCreate(containerId, expertId, completion, idempotencyKey, identity, true);
                });
          return;
        }
        if (response.transportError || response.body.isEmpty()) {
          complete(std::nullopt);
          return;
        }
        // The service answers with the new session's row; an object without an id (an error
        // envelope, whatever the status) gives none.
        const std::optional<QJsonObject> row = JsonRead::parseObject(response.body);
        std::optional<Conversation> created = row ? decodeConversation(*row) : std::nullopt;
        // A row that leaves out the expert asked for is still that expert's session: without
        // it the new chat opens as a plain one, with no name or greeting of the expert.
        if (created && operationsHasText(expertId) && !operationsHasText(created->agentId))
          created->agentId = expertId;
        if (created) adoptCreatedSession(*created, expertId);
        complete(created);
      },
      {{QByteArrayLiteral("Idempotency-Key"), idempotencyKey.toLatin1()}},
      [complete] { complete(std::nullopt); });
}

void ConversationService::adoptCreatedSession(const Conversation& created,
                                              const std::optional<QString>& expertId) {
  Q_EMIT conversationCreated(created.id);
  // Just made by the service: nothing the caches hold under this id is its history.
  engine_.forgetSessionCache(created.id);
  upsertAtTop(created);
  pendingLocalSessionIds.insert(created.id);
  switchConversation(created);
  saveCachedConversations(conversations_);
  engine_.resetSessionTokens();

  // A new plain session takes the model the user chose last, when the list still offers it.
  const QString sticky = settings_.value(kStickyModelKey).toString();
  if (sticky.isEmpty() || operationsHasText(expertId)) return;
  const SelectableModels& offered = selectableModels();
  const bool available =
      offered.isEmpty() || std::any_of(offered.begin(), offered.end(),
                                       [&sticky](const auto& m) { return m.model == sticky; });
  if (available) setConversationModel(created.id, sticky);
}

void ConversationService::renameConversation(const QString& sessionId, const QString& title) {
  VELTO_EXPECT_MAIN_THREAD();
  if (SessionText::trimBlanks(title).isEmpty()) return;
  std::optional<QString> previous;
  changeListed(sessionId, [&](Conversation& record) {
    previous = record.title;
    record.title = title;
  });
  saveCachedConversations(conversations_);
  patchSession(sessionId, {{QStringLiteral("title"), title}},
               [this, sessionId, previous](const ServiceResponse&) {
                 // The cache must not keep a title the service refused.
                 if (previous && changeListed(sessionId, [&](Conversation& record) {
                       record.title = *previous;
                     }))
                   saveCachedConversations(conversations_);
               });
}

void ConversationService::moveConversationToProject(const QString& sessionId,
                                                    const std::optional<QString>& containerId) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString target = SessionText::trimBlanks(containerId.value_or(QString()));
  const Conversation* present = listed(sessionId);
  if (!present || present->containerId.value_or(QString()) == target) return;
  const std::optional<QString> oldContainer = present->containerId;
  const std::optional<QString> oldFolder = present->folderPath;

  Conversation moved;
  changeListed(sessionId, [&](Conversation& record) {
    if (!target.isEmpty()) {
      // The session now works in the project's folder, found through the project.
      record.containerId = target;
      record.folderPath = std::nullopt;
    } else {
      // Leaving a project keeps the project's folder as the session's own.
      const std::optional<QString> projectFolder =
          oldContainer ? projects_->projectFolder(*oldContainer) : std::nullopt;
      record.containerId = std::nullopt;
      if (operationsHasText(projectFolder)) record.folderPath = projectFolder;
    }
    // Copied before observers run: they may change the list.
    moved = record;
  });
  syncSessionFolders({moved});
  saveCachedConversations(conversations_);

  const auto failed = [this, sessionId, target, oldContainer,
                       oldFolder](const ServiceResponse& response) {
    Conversation restored;
    if (changeListed(sessionId, [&](Conversation& moved) {
          moved.containerId = oldContainer;
          moved.folderPath = oldFolder;
          restored = moved;
        })) {
      syncSessionFolders({restored});
      saveCachedConversations(conversations_);
    }
    AppLogger::shared().log(kOperationsTag,
                            QStringLiteral("会话归属迁移失败 session=%1 status=%2 error=%3")
                                .arg(sessionId, QString::number(response.status),
                                     response.transportError.value_or(QStringLiteral("-"))));
    showFailureToast(target.isEmpty() ? QStringLiteral("移出项目失败，已撤回")
                                      : QStringLiteral("移入项目失败，已撤回"));
  };
  const std::optional<QUrl> url = sessionURL(sessionId);
  if (!url) {
    failed(ServiceResponse{0, {}, QStringLiteral("no address for this session")});
    return;
  }
  send("PATCH", *url, QJsonObject{{QStringLiteral("container_id"), target}},
       [sessionId, target, failed](const ServiceResponse& response, QNetworkReply::NetworkError) {
         if (response.transportError || response.status >= 400) {
           failed(response);
           return;
         }
         AppLogger::shared().log(
             kOperationsTag,
             QStringLiteral("会话归属迁移成功 session=%1 → %2")
                 .arg(sessionId, target.isEmpty() ? QStringLiteral("普通会话") : target));
       });
}

void ConversationService::deleteConversation(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (officeEditors_->hasOpenEditors(sessionId)) {
    officeEditors_->closeEditors(sessionId, guarded(this, [this, sessionId](bool allClosed) {
                                   if (allClosed) deleteConversation(sessionId);
                                 }));
    return;
  }
  const auto failed = [sessionId](const ServiceResponse& response) {
    AppLogger::shared().log(QStringLiteral("Conv"),
                            QStringLiteral("删除会话失败 id=%1 status=%2 error=%3")
                                .arg(SessionText::head(sessionId), operationsStatusText(response),
                                     response.transportError.value_or(QStringLiteral("-"))),
                            AppLogger::Level::error);
  };
  const std::optional<QUrl> url = sessionURL(sessionId);
  if (!url) {
    failed(ServiceResponse{0, {}, QStringLiteral("no address for this session")});
    return;
  }
  send("DELETE", *url, std::nullopt,
       [this, sessionId, failed](const ServiceResponse& response, QNetworkReply::NetworkError) {
         if (response.transportError || response.status >= 400) {
           failed(response);
           return;
         }
         Conversations list = conversations_;
         list.removeIf([&sessionId](const Conversation& c) { return c.id == sessionId; });
         setConversations(list);
         officeEditors_->forgetFileTask(sessionId);
         saveCachedConversations(conversations_);
         if (engine_.currentSessionId() != sessionId) return;
         if (!conversations_.isEmpty()) {
           switchConversation(conversations_.first());
           return;
         }
         engine_.showSession(std::nullopt);
         engine_.updateShownMessages({});
       });
}

void ConversationService::refreshTitleIfPlaceholder(const QString& sessionId, const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (text.isEmpty()) return;
  const Conversation* record = listed(sessionId);
  if (!record) return;
  if (SessionText::isPlaceholderTitle(record->title) || provisionalTitleIds.contains(sessionId))
    loadConversations();
}

void ConversationService::noteFirstTurn() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = engine_.currentSessionId();
  if (!current) return;
  const Conversation* record = listed(*current);
  // Only a session that has nothing to show yet: the others the service keeps up to date.
  if (!record || !record->lastMessage.isEmpty()) return;
  const QList<ChatMessage>& shown = engine_.messages();
  const auto first = std::find_if(shown.cbegin(), shown.cend(), [](const ChatMessage& message) {
    return message.role == ChatMessage::Role::user &&
           !SessionText::trimBlanks(message.text).isEmpty();
  });
  if (first == shown.cend()) return;
  const QString text = SessionText::trimBlanks(first->text);
  changeListed(*current, [&](Conversation& listedRecord) {
    listedRecord.lastMessage = text;
    if (!SessionText::isPlaceholderTitle(listedRecord.title)) return;
    listedRecord.title = SessionText::firstLineTitle(text);
    provisionalTitleIds.insert(listedRecord.id);
  });
  // The next list load starts from the cache: it must not bring the empty row back.
  saveCachedConversations(conversations_);
}

void ConversationService::noteTurnTime() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = engine_.currentSessionId();
  // Only a round that streams now: a question at the end of a history may carry the time it
  // was read at.
  if (!current || !engine_.streamingSessionIds().contains(*current)) return;
  const QList<ChatMessage>& shown = engine_.messages();
  const auto question = std::find_if(shown.crbegin(), shown.crend(), [](const ChatMessage& m) {
    return m.role == ChatMessage::Role::user;
  });
  if (question == shown.crend()) return;
  const Conversation* record = listed(*current);
  if (!record || record->updatedAt >= question->timestamp) return;
  Conversations list = conversations_;
  for (Conversation& conversation : list)
    if (conversation.id == *current) conversation.updatedAt = question->timestamp;
  sortNewestFirst(list);
  setConversations(list);
  saveCachedConversations(conversations_);
}

QString ConversationService::copyIntoSessionFolder(const QString& filePath,
                                                   const std::optional<QString>& folder) {
  if (!operationsHasText(folder)) return filePath;
  const auto standard = [](const QString& path) {
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
      expanded.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(QDir(expanded).absolutePath());
  };
  const QString target = standard(*folder);
  const QFileInfo source(filePath);
  // Only a file directly in the folder counts as lying in it.
  if (standard(source.absolutePath()) == target) return filePath;

  const QString base = source.completeBaseName();
  const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
  QString name = source.fileName();
  for (int counter = 1; QFileInfo::exists(QDir(target).filePath(name)); ++counter)
    name = base + QLatin1Char('_') + QString::number(counter) + suffix;
  const QString copy = QDir(target).filePath(name);
  if (!QFile::copy(filePath, copy)) return filePath;
  Q_EMIT fileCopiedIntoFolder(*folder);
  return copy;
}
