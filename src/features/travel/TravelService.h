#pragma once

#include "chat/small/SSEReplyStream.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/travel/TravelMessage.h"
#include "state/TenantResettable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ConfigManager;
class QNetworkAccessManager;
class QJsonArray;
class ServiceEndpoint;
class TravelSessionStore;
struct TravelSessionSummary;

using TravelMessageList = QList<TravelMessage>;
using OptionalText = std::optional<QString>;

// The travel chat: the messages of the current conversation, one streamed request to the agent
// per user turn (the whole conversation, the travel prompt and the travel tools), the reply
// growing in a placeholder, the usage added up, and each completed reply saved by the session
// store under the conversation's id. Replies of an earlier account are dropped. Main thread.
class TravelService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  // Silence for this long ends a reply: before its first event as a time-out, later as broken
  // off. Either way 重试 asks again, so the user is not kept waiting for minutes.
  static constexpr std::chrono::seconds streamTimeout{120};
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    ConfigManager& config;
    TravelSessionStore& store;
    const Clock& clock;
    // The chat engine's session token counters, which the travel usage adds to.
    std::function<void(qint64 input, qint64 output)> tokenCounters = {};
    // How long a reply may stay silent before it ends as broken off.
    std::chrono::milliseconds stallLimit = streamTimeout;
  };
  static constexpr int maxTokens = 6000;

  explicit TravelService(Environment environment, QObject* parent = nullptr);
  ~TravelService() override;

  VELTO_OBSERVABLE(TravelMessageList, messages, setMessages, {})
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  VELTO_OBSERVABLE(OptionalText, errorMessage, setErrorMessage, std::nullopt)
  VELTO_OBSERVABLE(qint64, inputTokens, setInputTokens, 0)
  VELTO_OBSERVABLE(qint64, outputTokens, setOutputTokens, 0)
  VELTO_OBSERVABLE(QUuid, currentSessionId, setCurrentSessionId, QUuid::createUuid())
  // The last turn's reply broke off, timed out or failed on its way, and retry() sends the
  // turn again. Not after an error the service answered with: that is its word on the turn.
  VELTO_OBSERVABLE(bool, canRetry, setCanRetry, false)

 public:
  // The tenant's replacement of the default prompt; none: the default.
  std::optional<QString> systemPromptOverride;

  // Sends one user turn; nothing for a text of spaces and tabs or while a reply is loading.
  void send(const QString& text);
  // Cancels the running reply and keeps what it had received.
  void stop();
  // Sends the last turn again, in place of its broken-off reply or where its reply never came;
  // nothing unless canRetry().
  void retry();
  // What the user reads when a reply broke off.
  static QString brokenOffText();
  // A new, empty conversation.
  void reset();
  void resetForTenantChange() override { reset(); }
  // Replaces the conversation by a saved one, unless a reply is loading.
  void loadSession(const TravelSessionSummary& summary);

  // The history sent with a turn: non-empty messages trimmed of spaces and tabs.
  QJsonArray buildHistory() const;
  // The prompt sent as "extra_context", with "{{today}}" filled in.
  QString systemPrompt() const;
  // Today in China ("yyyy-MM-dd"), whatever the computer's own time zone.
  QString todayString() const;
  static QString defaultSystemPrompt();
  static QStringList allowedTools();

 private:
  void startStream(const QJsonArray& history, const QUuid& replyId, const OwnerStamp& stamp);
  bool owns(const OwnerStamp& stamp);
  // `answeredWithError` is set when the service's own error event ends the reply.
  void handleEvent(SSEReplyStream* stream, const QUuid& replyId, const QJsonObject& event,
                   bool& answeredWithError);
  void appendChunk(const QUuid& replyId, const QString& piece);
  void endReply(const QUuid& replyId, const SSEReplyEnd& end, bool answeredWithError);
  void completeReply(const QUuid& replyId);
  void failReply(const QUuid& replyId, const QString& description, bool offerRetry);
  void breakOffReply(const QUuid& replyId);
  void cancelStream();
  // The turn as it stands goes out with a new, empty reply.
  void sendTurn();

  Environment env_;
  QPointer<SSEReplyStream> stream_;
};
