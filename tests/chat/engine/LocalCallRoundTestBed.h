#pragma once

#include "PushTestBed.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/LocalActionDispatcher.h"

#include <QHash>

#include <memory>
#include <optional>

// The local action server answering every call with the bytes the test set.
class ScriptedReplyDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString&, const QJsonObject&,
                            const NativeFolderBinding&) override {
    return reply;
  }
  QByteArray reply;
};

// Rounds on screen whose agent calls a local tool: the service streams the call, pushes it to
// the app, which runs it on `dispatcher` and posts its reply back, and then streams its own result
// for it, as the service does. Each round's session has the folder `folders` gives it.
class LocalCallRoundTestBed : public PushTestBed {
 protected:
  void SetUp() override {
    PushTestBed::SetUp();
    if (HasFatalFailure()) return;
    fake.on("POST", QStringLiteral("/api/native/tool_result"),
            FakeReply::json(QJsonObject{{"ok", true}}));
    engine->localActions().bind(dispatcher);
    FakeEngineNeighbours::of(*engine).seededSessionFolder =
        [this](const QString& id) -> std::optional<SessionFolderEntry> {
      const auto found = folders.constFind(id);
      if (found == folders.cend()) return std::nullopt;
      return SessionFolderEntry{QString(), *found};
    };
    ASSERT_TRUE(connectAndWait());
  }

  // A new round of `sessionId` on screen after the user's `ask`, with its folder (empty: none
  // bound).
  void startRound(const QString& sessionId, const QString& folder, const QString& ask) {
    session = sessionId;
    folders.insert(session, folder);
    EngineDriver::shown(*engine).setCurrentSessionId(session);
    EngineDriver::shown(*engine).setCurrentThinkingSteps({});
    EngineDriver::shown(*engine).setMessages(
        {ChatMessage::make(QStringLiteral("u1"), ChatMessage::Role::user, ask, false),
         ChatMessage::make(reply, ChatMessage::Role::assistant, {}, true)});
    ASSERT_TRUE(beginHeldTurn(session, reply));
  }

  void event(const QJsonObject& object) {
    EngineDriver::streamEvent(*engine, object, reply, session);
  }

  qsizetype resultPosts() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/tool_result")) ++count;
    return count;
  }

  // The service pushes a call to the app, which runs it and posts its reply back.
  void invoke(const QString& requestId, const QString& toolName, const QJsonObject& input) {
    const qsizetype before = resultPosts();
    fake.pushWebSocketFrame(0, compact({{"type", "tool_invoke"},
                                        {"request_id", requestId},
                                        {"session_id", session},
                                        {"tool_name", toolName},
                                        {"tool_input", input}}));
    ASSERT_TRUE(waitUntil([&] { return resultPosts() > before; }));
  }

  // One call of the round as the service carries it, up to the service's own result for it:
  // "ok", with `summary` where one is given.
  void runCall(const QString& toolId, const QString& toolName, const QJsonObject& input,
               const QString& summary = {}) {
    event({{"type", "tool_call"},
           {"tool_id", toolId},
           {"tool_name", toolName},
           {"tool_input", input}});
    invoke(QStringLiteral("req-") + toolId, toolName, input);
    QJsonObject result{{"type", "tool_result"}, {"tool_use_id", toolId}, {"content", "ok"}};
    if (!summary.isEmpty()) result.insert("display_summary", summary);
    event(result);
    steps.advance(ChatEngineTimings::publishDelay);
  }

  // The round's reply as it is on screen (empty when it is not there).
  ChatMessage shownReply() const {
    for (const ChatMessage& message : engine->messages())
      if (message.id == reply) return message;
    return {};
  }

  QString session;
  const QString reply = QStringLiteral("m1");
  QHash<QString, QString> folders;
  std::shared_ptr<ScriptedReplyDispatcher> dispatcher = std::make_shared<ScriptedReplyDispatcher>();
};
