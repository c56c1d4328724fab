#pragma once

#include "core/ObservableField.h"
#include "office/blueprints/BlueprintRecords.h"
#include "office/presentation/DeDirodStream.h"
#include "office/presentation/PPTChatMessage.h"
#include "state/TenantResettable.h"

#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class BlueprintSessionStore;
class ConfigManager;
class ServerlessAPIClient;

// The blueprint generator: a planning chat about the content (typed, a linked Feishu document
// or an image), then a generation in which the model writes one to three 1280×720 HTML pages
// that are cut out of the streamed reply, shown, and saved in the tenant's history; a poster
// image of the blueprint on request. One request runs at a time. Main thread.
class BlueprintService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  struct Environment {
    DeDirodStream::Connection stream;
    ServerlessAPIClient& client;
    ConfigManager& config;
    BlueprintSessionStore& store;
  };
  static constexpr int planningMaxTokens = 1024;
  static constexpr int generationMaxTokens = 32000;
  static constexpr int progressStep = 200;
  static constexpr int imagePromptLimit = 2200;

  explicit BlueprintService(Environment environment, QObject* parent = nullptr);
  ~BlueprintService() override;

  VELTO_OBSERVABLE(QList<PPTChatMessage>, messages, setMessages, {})
  VELTO_OBSERVABLE(QStringList, htmlPages, setHtmlPages, {})
  VELTO_OBSERVABLE(BlueprintPhase, phase, setPhase, BlueprintPhase::planning)
  VELTO_OBSERVABLE(QImage, selectedImage, setSelectedImage, {})
  VELTO_OBSERVABLE(QString, selectedImageName, setSelectedImageName, {})
  VELTO_OBSERVABLE(qint64, sessionInputTokens, setSessionInputTokens, 0)
  VELTO_OBSERVABLE(qint64, sessionOutputTokens, setSessionOutputTokens, 0)
  VELTO_OBSERVABLE(bool, isGeneratingImageVersion, setIsGeneratingImageVersion, false)
  VELTO_OBSERVABLE(std::optional<BlueprintImageVersion>, imageVersion, setImageVersion, std::nullopt)
  VELTO_OBSERVABLE(std::optional<QString>, imageVersionErrorMessage, setImageVersionErrorMessage,
                   std::nullopt)

 public:
  bool isBusy() const;
  QUuid currentSessionId() const { return currentSessionId_; }
  const std::optional<QString>& enrichedFirstUserMessage() const { return enrichedFirstUserMessage_; }

  void send(const QString& text);
  void startGeneration(const QString& prompt);
  QString transcript(const QList<PPTChatMessage>& list) const;
  void cancel();
  void resetSession();
  void resetForTenantChange() override { resetSession(); }
  void loadSession(const BlueprintSessionSummary& summary);
  void generateImageVersion();
  QString imageVersionPrompt() const;

  // The system prompts, from the library's resources.
  static QString planningPrompt();
  static QString generationPrompt();
  // The pages of a generation reply: wrapped pages, else bare documents; possibly none.
  static QStringList extractPages(const QString& text);
  // The shown text of an assistant message: a page document becomes a short status line.
  static QString displayText(const PPTChatMessage& message);

 private:
  using Callbacks = DeDirodStream::Callbacks;
  void importFeishuDoc(const QString& link, const QString& text);
  void requestChatReply(const QString& text);
  void streamRequest(const QString& prompt, const QJsonArray& entries, int maxTokens,
                     Callbacks callbacks);
  QJsonObject generationUserMessage(const QString& prompt) const;
  void appendMessage(const PPTChatMessage& message);
  // Finds the message by id and edits it; false when it is gone.
  bool editMessage(const QUuid& id, const std::function<void(PPTChatMessage&)>& edit);
  void setStatusText(const QUuid& id, const QString& text);
  void failPlaceholder(const QUuid& id, const PPTError& error);
  // A planning reply's failure: a stalled one keeps what arrived.
  void failReply(const QUuid& id, const PPTError& error);
  void updateProgress(const QUuid& id, const QString& buffer);
  void finishGeneration(const QString& text, const QUuid& placeholderId);
  void addUsage(qint64 input, qint64 output);
  void stopStream();
  void clearSelectedImage();

  Environment env_;
  QPointer<SSEReplyStream> currentStream_;
  QUuid currentSessionId_ = QUuid::createUuid();
  std::optional<QString> enrichedFirstUserMessage_;
  // Moves at every cancel, reset and load: a document read answered later is dropped.
  quint64 readGeneration_ = 0;
};
