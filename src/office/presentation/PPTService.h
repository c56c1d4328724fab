#pragma once

#include "core/ObservableField.h"
#include "office/presentation/DeDirodStream.h"
#include "office/presentation/PPTChatMessage.h"
#include "office/presentation/PresentationRecords.h"
#include "office/presentation/ServerPPTService.h"
#include "state/TenantResettable.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>

#include <optional>
#include <variant>

class ConfigManager;
class DeckPage;
class FeatureConfigService;
class PPTSessionStore;
class ServerlessAPIClient;
struct DomainError;
struct FeishuDocResult;
struct WebDocResult;

// The presentation chat: the requirement chat with the service's agent (streamed replies, linked
// Feishu documents and web pages read in as source text), and deck generation from it, on the
// slide-deck generator page or, with the tenant's flag "office_ppt_server_gen", as a server deck
// task. The chat is recorded in the session store after each finished turn. Main thread.
class PPTService : public QObject, public TenantResettable, public PresentationChatSession {
  Q_OBJECT

 public:
  struct Environment {
    DeDirodStream::Connection stream;
    ServerlessAPIClient& client;
    ConfigManager& config;
    FeatureConfigService& features;
    PPTSessionStore& store;
    ServerPPTService& server;
    DeckPage& deckPage;
  };
  static constexpr int requirementMaxTokens = 2048;

  explicit PPTService(Environment environment, QObject* parent = nullptr);
  ~PPTService() override;

  VELTO_OBSERVABLE(bool, showSessionHistory, setShowSessionHistory, false)
  VELTO_OBSERVABLE(QList<PPTChatMessage>, messages, setMessages, {})
  VELTO_OBSERVABLE(std::optional<QString>, htmlContent, setHtmlContent, std::nullopt)
  VELTO_OBSERVABLE(int, currentSlideIndex, setCurrentSlideIndex, 0)
  VELTO_OBSERVABLE(qint64, totalSlides, setTotalSlides, 0)
  VELTO_OBSERVABLE(std::optional<QString>, errorMessage, setErrorMessage, std::nullopt)
  VELTO_OBSERVABLE(QString, selectedCapabilityId, setSelectedCapabilityId, {})
  VELTO_OBSERVABLE(std::optional<QString>, pendingInputDraft, setPendingInputDraft, std::nullopt)
  VELTO_OBSERVABLE(PPTPhase, phase, setPhase, PPTPhase::planning)
  VELTO_OBSERVABLE(PPTRemoteTheme, selectedTheme, setSelectedTheme, PPTRemoteTheme::swiss())
  VELTO_OBSERVABLE(QList<PPTRemoteTheme>, availableThemes, setAvailableThemes,
                   PPTRemoteTheme::builtIn())
  VELTO_OBSERVABLE(bool, isSwissActive, setIsSwissActive, false)
  // The last reply stalled after some text, which stays; retryReply() asks for it again.
  VELTO_OBSERVABLE(bool, canRetryReply, setCanRetryReply, false)

 public:
  bool isGenerating() const;
  QUuid currentSessionId() const { return currentSessionId_; }
  Q_SIGNAL void currentSessionIdChanged();
  const std::optional<QString>& sessionTitle() const { return sessionTitle_; }
  const std::optional<QString>& enrichedFirstUserMessage() const {
    return enrichedFirstUserMessage_;
  }
  // Whether a requirement-chat stream is running.
  bool hasRunningStream() const { return !currentStream_.isNull(); }

  // The chat.
  void sendMessage(const QString& text);
  QString buildTranscript(const QList<PPTChatMessage>& messages) const;
  void stopGeneration();
  void resetSession();
  void resetForTenantChange() override { resetSession(); }
  void replaceMessageText(const QUuid& id, const QString& text);
  void loadSession(const PPTSessionSummary& summary);

  // One requirement-chat turn; the user's message is already in the chat.
  void streamChatReply(const QString& content, const std::optional<QString>& instruction);
  // Replaces a reply that stalled by a new one to the same turn.
  void retryReply();
  static QString friendlyQuotaMessage(const QString& text);
  static QString systemPrompt(const std::optional<QString>& instruction);

  // Generation.
  void confirmGeneration();
  void startGeneration(const QString& transcript, std::optional<int> targetPages);
  void handleSubmitResult(const std::optional<QString>& taskId, const QString& errorText);
  void showDeckSession(const QUuid& sessionId) override;
  QUuid openSessionId() const override { return currentSessionId_; }
  void openServerTask(const ServerPPTTask& task);
  static QString engineName(const QString& themeKey);
  static bool themeMatchesTask(const PPTRemoteTheme& theme, const ServerPPTTask& task);
  static const PPTRemoteTheme& themeForLinkStyle(const std::optional<QString>& style);
  void resumeSwissGeneration();
  // The link router's two starts (it asked the user first where a link costs quota).
  void startFromLink(const QString& text, const std::optional<QString>& style);
  void startServerTaskFromLink(const QString& text, const std::optional<QString>& style,
                               const std::optional<QString>& outlineRef);
  void applyFetchedOutline(const std::optional<QString>& outline);

  // Source readers.
  void readFeishuDocument(const QString& address, const QString& userText);
  void readWebLink(const QString& address, const QString& userText);

 private:
  // `apply` as a source read's completion: dropped once the user has left the session the
  // read was for, else given the reply with the chat back at planning.
  template <typename Document>
  std::function<void(const std::variant<Document, DomainError>&)> whileInSession(
      std::function<void(const std::variant<Document, DomainError>&)> apply);
  using Entries = QJsonArray;
  Entries requestEntries(const QString& content) const;
  void streamFromDeDirod(const QString& prompt, const Entries& entries, int maxTokens,
                         DeDirodStream::Callbacks callbacks);
  void appendReplyChunk(const QUuid& replyId, const QString& piece);
  void finishReply(const QUuid& replyId);
  void failReply(const QUuid& replyId, const PPTError& error);
  void cancelStream();
  void recordChat();
  void appendMessage(const PPTChatMessage& message);
  bool serverGenerationEnabled() const;
  void submitServerTask(const QString& transcript, const QString& title,
                        std::optional<int> targetPages);
  QUuid addReadingNotice(const QString& text);
  void applySourceText(const QUuid& noticeId, const QString& userText, const QString& title,
                       qint64 charCount, const QString& content, bool webPage);
  void applyLoadedDeck(const PPTSessionSummary& summary, const std::optional<QString>& deck);
  void setOpenSession(const QUuid& id);

  Environment env_;
  QPointer<SSEReplyStream> currentStream_;
  QUuid currentSessionId_ = QUuid::createUuid();
  std::optional<QString> sessionTitle_;
  // The content and instruction of the last requirement turn, for a retry.
  std::pair<QString, std::optional<QString>> lastTurn_;
  std::optional<QString> enrichedFirstUserMessage_;
};
