#pragma once

#include "EngineTestBed.h"
#include "platform/DeploymentSettings.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

inline void PrintTo(const WSConnectionState& state, std::ostream* out) {
  static const char* const names[] = {"reconnecting", "disconnected", "connecting", "connected"};
  *out << names[static_cast<int>(state.kind)];
  if (state.kind == WSConnectionState::Kind::reconnecting) *out << '(' << state.attempt << ')';
}

// The chat engine with its push connection pointed at the fake service's WebSocket endpoint:
// a signed-in identity, a token with characters that need encoding, and hooks that record
// what the engine hands to the task runner and the conversations.
class PushTestBed : public EngineTestBed {
 protected:
  static QString token() { return QStringLiteral("tok+en/secret-7f3a"); }

  void SetUp() override {
    EngineTestBed::SetUp();
    if (HasFatalFailure()) return;
    useGateway(fake.webSocketURL());
  }

  // Makes the configuration, client and engine again with `gatewayURL` as the chat gateway
  // (empty: none configured) and the service at `baseURL` (by default the fake).
  void useGateway(const QString& gatewayURL, const QString& baseURL = {}) {
    engine.reset();
    client.reset();
    config = std::make_unique<ConfigManager>(
        keychain, *settings, *diagnostics,
        DeploymentSettings::pointingAt(baseURL.isEmpty() ? fake.baseURL() : baseURL, gatewayURL));
    config->setDeviceId(QStringLiteral("dev-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    makeClient();
    client->setCachedToken(token());
    engine = makeEngine();
    publishedStates.clear();
    scheduledTasks.clear();
    conversationLoads = 0;
    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    hooks.isSignedIn = [this] {
      ++signInChecks;
      return signedIn;
    };
    hooks.runScheduledTask = [this](const QJsonObject& task) { scheduledTasks.append(task); };
    hooks.loadConversations = [this] { ++conversationLoads; };
    QObject::connect(engine.get(), &WebSocketChatService::connectionStateChanged, engine.get(),
                     [this] { publishedStates.append(engine->connectionState()); });
  }

  [[nodiscard]] bool waitForState(const WSConnectionState& state) {
    return waitUntil([&] { return engine->connectionState() == state; });
  }

  [[nodiscard]] bool connectAndWait() {
    engine->connect();
    return waitForState(WSConnectionState::connected());
  }

  // The text frames the client sent on connection `index`, parsed.
  QList<QJsonObject> clientFrames(qsizetype index) const {
    QList<QJsonObject> frames;
    for (const QString& text : fake.webSocketConnections().value(index).textFrames)
      frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
    return frames;
  }

  static QJsonObject scheduledTaskFrame(const QString& id) {
    return {{QStringLiteral("type"), QStringLiteral("scheduled_task")},
            {QStringLiteral("pending_task_id"), id},
            {QStringLiteral("action_prompt"), QStringLiteral("整理今天的邮件")}};
  }

  static QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  }

  static QStringList fixedCapabilities() {
    return {QStringLiteral("screen_capture"),   QStringLiteral("screen_control"),
            QStringLiteral("file_operations"),  QStringLiteral("ai_agent"),
            QStringLiteral("native_actions"),   QStringLiteral("browser_operations"),
            QStringLiteral("advanced_browser"), QStringLiteral("mcp_services"),
            QStringLiteral("shell_exec"),       QStringLiteral("file_move"),
            QStringLiteral("file_search"),      QStringLiteral("file_organize"),
            QStringLiteral("project_memory"),   QStringLiteral("oss_upload"),
            QStringLiteral("open_file"),        QStringLiteral("file_edit"),
            QStringLiteral("file_download")};
  }

  bool signedIn = true;
  int signInChecks = 0;
  int conversationLoads = 0;
  QList<WSConnectionState> publishedStates;
  QList<QJsonObject> scheduledTasks;
};
