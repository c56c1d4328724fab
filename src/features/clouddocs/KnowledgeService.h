#pragma once

#include "core/ObservableField.h"
#include "features/clouddocs/KnowledgeRecords.h"
#include "state/TenantResettable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ConfigManager;
class KnowledgeAnswerStream;
class QNetworkAccessManager;
class ServiceEndpoint;

using KnowledgeMessages = QList<KnowledgeMessage>;
using OptionalSessionId = std::optional<QString>;

// The knowledge base: the tenant's knowledge session (found or made), its stored conversation
// ten messages a page, one streamed answer at a time, and a fresh start at a tenant switch.
// The knowledge views observe its fields. One per process, main thread.
class KnowledgeService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  static constexpr int requestTimeoutMs = 15'000;
  static constexpr std::chrono::seconds answerTimeout{120};

  // Short requests go through `network`; each answer streams on a manager of the service's own
  // that connects directly, whatever the system's proxy. An answer silent for
  // `answerStallLimit` ends as failed.
  KnowledgeService(ServiceEndpoint& endpoint, QNetworkAccessManager& network,
                   const ConfigManager& config,
                   std::chrono::milliseconds answerStallLimit = answerTimeout,
                   QObject* parent = nullptr);
  ~KnowledgeService() override;

  VELTO_OBSERVABLE(KnowledgeMessages, messages, setMessages, {})
  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)
  VELTO_OBSERVABLE(bool, isLoadingMessages, setIsLoadingMessages, false)
  VELTO_OBSERVABLE(bool, isStreaming, setIsStreaming, false)
  VELTO_OBSERVABLE(OptionalSessionId, currentSessionId, setCurrentSessionId, std::nullopt)
  VELTO_OBSERVABLE(bool, hasMoreOlder, setHasMoreOlder, false)
  VELTO_OBSERVABLE(bool, isLoadingOlder, setIsLoadingOlder, false)
  VELTO_OBSERVABLE(int, scrollBottomSignal, setScrollBottomSignal, 0)
  VELTO_OBSERVABLE(OptionalSessionId, restoreAnchorId, setRestoreAnchorId, std::nullopt)
  // Whether finding the session or loading its newest page failed last time.
  VELTO_OBSERVABLE(bool, loadFailed, setLoadFailed, false)
  // The text of the answer streaming now (or stopped), kept here so that it outlives the views.
  VELTO_OBSERVABLE(QString, streamingText, setStreamingText, {})
  // The messages the last failed answer left (the text that arrived, if any, and the error);
  // empty while no answer failed.
  VELTO_OBSERVABLE(QStringList, failedMessageIds, setFailedMessageIds, {})

 public:
  using ChunkHandler = std::function<void(const QString& piece)>;
  using DoneHandler = std::function<void()>;
  using ErrorHandler = std::function<void(const QString& text)>;

  // Nothing while a session is current; else finds the tenant's session (or makes one) and
  // loads its newest page.
  void ensureSession();
  // The newest page of `sessionId`: replacing the conversation, or merged in by cursor (quiet).
  void loadMessages(const QString& sessionId, bool quiet);
  // The page before the oldest loaded message, put in front.
  void loadOlderMessages();
  // Posts the question and streams its answer: pieces to `onChunk`, then exactly one of
  // `onDone` or `onError`; a stopped answer gets neither.
  void ask(const QString& question, const QString& sessionId, ChunkHandler onChunk,
           DoneHandler onDone, ErrorHandler onError);
  void stopStreaming();
  // The user's question, put in the conversation of the current session and answered there;
  // false (nothing sent) without a session or for an empty question.
  bool sendQuestion(const QString& question);
  // Asks the failed answer's question again in place of what it left.
  bool retryFailedAnswer();
  // A question, answer or error the view made, after the conversation.
  void appendMessage(const KnowledgeMessage& message);
  // Takes messages the view made out of the conversation again (a failed answer retried).
  void removeMessages(const QStringList& ids);

  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }

 private:
  struct Page {
    KnowledgeMessages messages;
    bool hasMore = false;
  };
  void createSession(int generation);
  static std::optional<Page> readPage(const QByteArray& body);
  std::optional<QUrl> messagesURL(const QString& sessionId,
                                  const QList<std::pair<QString, QString>>& query) const;
  QUrl withTenantQuery(const QString& path) const;
  void applyNewestPage(const QString& sessionId, const Page& page, bool quiet);
  // Streams the answer to `question` into the conversation.
  void answer(const QString& question, const QString& sessionId);
  void clearFailedAnswer();

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& network_;
  const ConfigManager& config_;
  std::chrono::milliseconds answerStallLimit_;
  QNetworkAccessManager* streamNetwork_;
  QPointer<KnowledgeAnswerStream> stream_;
  bool findingSession_ = false;
  // The question of the last failed answer, asked again by a retry.
  struct FailedQuestion {
    QString question;
    QString sessionId;
  };
  std::optional<FailedQuestion> failedQuestion_;
};
