#pragma once

#include "TurnsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/RoundRegistry.h"

#include "core/KeychainManager.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <functional>
#include <memory>

// The service as a chat turn's engine sees it: the client's common headers on a base URL the
// test may make unusable.
using ChatTurnEndpoint = MovableEndpoint;

// A signed-in engine whose turns, streams and round queries go to the fake service, with the
// toasts, reloads, drafts and returned texts that the neighbours would get recorded.
class ChatTurnTestBed : public TurnsTestBed {
 protected:
  using Messages = QList<ChatMessage>;

  void SetUp() override {
    TurnsTestBed::SetUp();
    endpoint = std::make_unique<ChatTurnEndpoint>(*client);
    engine.reset();
    engine = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *endpoint,
        .settings = *settings,
        .deviceToken = [this] { return client->cachedToken(); },
        .clock = clock,
        .schedule = steps.scheduler(),
        .supportFolder = supportFolder(),
        .resourceFolder = folder.filePath(QStringLiteral("resources")),
        .messageIds = &messageIds,
        .cacheReads = cacheReads,
    });
    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    hooks.isSignedIn = [this] { return client->cachedToken().has_value(); };
    hooks.showTimedWarning = [this](const QString& text, std::chrono::milliseconds duration) {
      toasts.append(QStringLiteral("warning %1ms %2").arg(duration.count()).arg(text));
    };
    hooks.showTimedNotice = [this](const QString& text, std::chrono::milliseconds duration) {
      toasts.append(QStringLiteral("info %1ms %2").arg(duration.count()).arg(text));
    };
    hooks.reloadCurrentMessages = [this] { ++reloads; };
    hooks.reloadCurrentMessagesUntilLanded = [this](const QString& sessionId, int attempt) {
      landedReloads.append(QStringLiteral("%1#%2").arg(sessionId).arg(attempt));
    };
    hooks.hasChatDraft = [this](const QString& sessionId) { return drafts.contains(sessionId); };
    hooks.saveChatDraft = [this](const QString& sessionId, const QString& text) {
      drafts.insert(sessionId, text);
    };
    QObject::connect(engine.get(), &WebSocketChatService::chatEditUserMessage, engine.get(),
                     [this](const QString& text) { returnedTexts.append(text); });
    fake.on("POST", memoryPath, FakeReply::envelope(QJsonObject()));
    signIn();
  }

  void signIn() {
    keychain.save(QStringLiteral("token-1"), KeychainManager::deviceTokenKey);
    client->reloadTokenAndReplay();
  }

  static QJsonObject chunk(const QString& text) {
    return QJsonObject{{"type", "chunk"}, {"content", text}};
  }
  static QJsonObject done(const QString& serverMsgId = QStringLiteral("srv-1")) {
    return QJsonObject{{"type", "done"}, {"msg_id", serverMsgId}};
  }
  // The envelope with `data`, held back until the gate lets it through.
  static FakeReply heldEnvelope(const QJsonObject& data, std::shared_ptr<StreamGate> gate) {
    const QJsonObject envelope{{"code", 0}, {"msg", "success"}, {"data", data}};
    return FakeReply::stream({QJsonDocument(envelope).toJson(QJsonDocument::Compact)},
                             "application/json")
        .gatedBy(std::move(gate));
  }

  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests()) {
      if (request.path == path) found.append(request);
    }
    return found;
  }
  [[nodiscard]] bool waitForRequestsTo(const QString& path, qsizetype count) {
    return waitUntil([&] { return requestsTo(path).size() >= count; }, FakeService::kDefaultWait);
  }
  [[nodiscard]] bool waitForLog(const LogCapture& log, const QString& line) {
    return waitUntil([&] { return log.messages().contains(line); }, FakeService::kDefaultWait);
  }
  // Whether a line of the capture starts with `prefix` (and ends with `suffix`).
  static bool logHas(const LogCapture& log, const QString& prefix, const QString& suffix = {}) {
    const QStringList lines = log.messages();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
      return line.startsWith(prefix) && line.endsWith(suffix);
    });
  }
  [[nodiscard]] bool waitForLogStarting(const LogCapture& log, const QString& prefix) {
    return waitUntil([&] { return logHas(log, prefix); }, FakeService::kDefaultWait);
  }
  [[nodiscard]] bool waitUntilSettled(const QString& sessionId) {
    return waitUntil([&] { return !EngineDriver::rounds(*engine).streams().contains(sessionId); },
                     FakeService::kDefaultWait);
  }

  // The shown message with that id (a default one when it is not shown).
  ChatMessage shown(const QString& msgId) const {
    for (const ChatMessage& message : engine->messages()) {
      if (message.id == msgId) return message;
    }
    return {};
  }
  // The id of the turn's placeholder: the last shown message's.
  QString placeholderId() const {
    return engine->messages().isEmpty() ? QString() : engine->messages().constLast().id;
  }

  static MessageAttachment attachment(const QString& id, const QByteArray& data,
                                      const QString& mimeType, const QString& fileName = {}) {
    MessageAttachment made;
    made.image.id = id;
    made.image.data = data;
    made.image.mimeType = mimeType;
    if (!fileName.isEmpty()) made.image.fileName = fileName;
    return made;
  }

  static inline const QString memoryPath = QStringLiteral("/api/user/memory/get");
  static inline const QString eventsPath = QStringLiteral("/api/native/chat/events");
  static inline const QString roundStatusPath = QStringLiteral("/api/native/chat/round-status");
  static inline const QString presignPath = QStringLiteral("/client/creation/upload_url");
  static inline const QString commitPath = QStringLiteral("/client/creation/upload_commit");

  // Where the engine's cache reads run; a fixture that sets it before SetUp may hold them.
  // None: the caches' own read threads.
  std::function<void(std::function<void()>)> cacheReads;
  std::unique_ptr<ChatTurnEndpoint> endpoint;
  QStringList toasts;
  int reloads = 0;
  QStringList landedReloads;
  QHash<QString, QString> drafts;
  QStringList returnedTexts;
};
