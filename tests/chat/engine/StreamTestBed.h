#pragma once

#include "EngineTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/RoundRegistry.h"

#include <QJsonDocument>

#include <functional>

// The engine with a turn in progress: session "s1" shown with the user's message and a
// streaming assistant placeholder "m1" whose stream is registered, and helpers that feed it
// events written as JSON text.
class StreamTestBed : public EngineTestBed {
 protected:
  void SetUp() override {
    EngineTestBed::SetUp();
    holdTurnsAtTheService();
    startTurn();
  }

  // A new engine with the turn in place; rows of a table each start from here.
  void freshTurn() {
    engine = makeEngine();
    startTurn();
  }

  void startTurn() {
    EngineDriver::shown(*engine).setCurrentSessionId(shown);
    EngineDriver::shown(*engine).setMessages({userMessage(), placeholder(reply)});
    registerStream(shown, reply);
  }

  // One row of an event table: the events fed in order (the scheduled publish runs after
  // them), then the row's checks.
  struct EventRow {
    const char* name;
    QList<const char*> events;
    std::function<void()> check;
  };

  void runRows(const QList<EventRow>& rows) {
    for (const EventRow& row : rows) {
      SCOPED_TRACE(row.name);
      freshTurn();
      for (const char* event : row.events) send(event);
      publish();
      row.check();
    }
  }

  static QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
  }

  static ChatMessage userMessage(const QString& text = QStringLiteral("帮我看看")) {
    return ChatMessage::make(QStringLiteral("m0-user"), ChatMessage::Role::user, text, false);
  }

  ChatMessage placeholder(const QString& id) const {
    ChatMessage message = ChatMessage::make(id, ChatMessage::Role::assistant, {}, true);
    message.timestamp = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
    return message;
  }

  // A fresh turn of `msgId` in `sessionId`, sent as the user sends one, its stream held open
  // with nothing sent yet; the list stays as the test put it.
  void registerStream(const QString& sessionId, const QString& msgId) {
    ASSERT_TRUE(beginHeldTurn(sessionId, msgId)) << msgId.toStdString();
  }

  // `sessionId` was left while its turn `msgId` streamed: `list` waits in its cache and the
  // shown session and list are back as they were.
  void leaveStreaming(const QString& sessionId, const QString& msgId,
                      const QList<ChatMessage>& list) {
    const std::optional<QString> shownId = engine->currentSessionId();
    const QList<ChatMessage> shownList = engine->messages();
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    EngineDriver::shown(*engine).setMessages(list);
    registerStream(sessionId, msgId);
    engine->saveCache(sessionId);
    EngineDriver::shown(*engine).setCurrentSessionId(shownId);
    EngineDriver::shown(*engine).setMessages(shownList);
  }

  void send(const char* event, const QString& msgId = QStringLiteral("m1"),
            const QString& sessionId = QStringLiteral("s1")) {
    EngineDriver::streamEvent(*engine, json(event), msgId, sessionId);
  }

  void chunk(const QString& content) {
    EngineDriver::streamEvent(*engine, QJsonObject{{"type", "chunk"}, {"content", content}}, reply,
                              shown);
  }

  // Lets the scheduled publish run.
  void publish() { steps.advance(ChatEngineTimings::publishDelay); }

  ChatMessage shownMessage(const QString& id = QStringLiteral("m1")) const {
    for (const ChatMessage& message : engine->messages()) {
      if (message.id == id) return message;
    }
    ADD_FAILURE() << "no message " << id.toStdString();
    return {};
  }

  const StreamAssembly& assembly(const QString& sessionId = QStringLiteral("s1")) const {
    return *EngineDriver::rounds(*engine).assemblies().find(sessionId);
  }

  // The blocks of the shown reply as "type:text" (tool blocks by their tool id).
  static QStringList blockSummary(const QList<ContentBlock>& blocks) {
    QStringList summary;
    for (const ContentBlock& block : blocks) {
      if (block.toolStep) {
        summary << QStringLiteral("tool:") + block.toolStep->toolId.value_or(QString());
      } else if (block.confirmAction) {
        summary << QStringLiteral("confirm:") + block.confirmAction->handleId;
      } else if (block.type == ContentBlockType::thinking) {
        summary << QStringLiteral("thinking:") + block.text;
      } else {
        summary << QStringLiteral("text:") + block.text;
      }
    }
    return summary;
  }

  const QString shown = QStringLiteral("s1");
  const QString reply = QStringLiteral("m1");
};
