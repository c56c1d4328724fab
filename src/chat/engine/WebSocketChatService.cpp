#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/MessageIdSource.h"

#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"

#include <QDir>
#include <QTimer>

namespace {
// The app hands the engine the book its message views share; an engine given none keeps its
// own in the same folder.
std::shared_ptr<CardOutcomes> engineCardBook(const ChatEngineEnvironment& environment) {
  if (environment.cardOutcomes) return environment.cardOutcomes;
  return std::make_shared<CardOutcomes>(environment.supportFolder, &environment.config);
}
}  // namespace

WebSocketChatService::WebSocketChatService(ChatEngineEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      state_(std::make_unique<State>(*this, engineCardBook(env_))) {}

WebSocketChatService::~WebSocketChatService() = default;

QString WebSocketChatService::officeAccountScope() const {
  return state_->office.accountScope();
}

const WebSocketChatService::ActionCards& WebSocketChatService::pendingActionCards() const {
  return state_->pendingActionCards;
}

void WebSocketChatService::State::setPendingActionCards(const ActionCards& cards) {
  VELTO_EXPECT_MAIN_THREAD();
  pendingActionCards = cards;
  Q_EMIT engine.pendingActionCardsChanged();
}

void WebSocketChatService::State::noteSessionSwitch(const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  syncStreamingState();
  if (sessionId != engine.currentSessionId()) engine.setContextWarning(std::nullopt);
}

void WebSocketChatService::clearInterruption(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  state_->rounds.clearInterruption(sessionId);
}

namespace {
// Removes what a cache folder holds and keeps the folder; failures are skipped.
void emptyEngineCacheFolder(const QString& path) {
  QDir dir(path);
  if (!dir.exists()) return;
  const auto entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      QDir(entry.absoluteFilePath()).removeRecursively();
    } else {
      QFile::remove(entry.absoluteFilePath());
    }
  }
}
}  // namespace

void WebSocketChatService::State::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  rounds.cancelAll();

  const std::optional<QString> previousSession = engine.currentSessionId();
  QTimer::singleShot(0, &engine, [this, previousSession] { clearShownState(previousSession); });

  caches.clear();
  rounds.clearInterruptions();
  // A continuation the previous identity was promised is not sent with the next one's turn; its
  // decisions on the cards stay in its own book.
  confirmCards.clear();
  userMemory.clear();
  turns.clear();
  // Work still under way for the previous identity voids itself by its owner stamp (the
  // sign-out or the tenant switch moved the owner before this reset); the files go here.
  cacheDesk.dropFiles();
  // The gateway knows the socket by the identity that opened it.
  push.disconnect();
  emptyEngineCacheFolder(cacheDesk.messagesDirectory());
  emptyEngineCacheFolder(cacheDesk.stepsDirectory());
  // The attachments belong to the messages just removed and to the user who is leaving.
  emptyEngineCacheFolder(engine.sessionAttachmentsDirectory());
}

void WebSocketChatService::resetForTenantChange() {
  state_->reset();
  if (appState_->isSignedIn()) connect();
}

QList<PortState> WebSocketChatService::State::ports() const {
  return {engine.sessions_.state(),      engine.snapshots_.state(),
          engine.appState_.state(),      engine.panelHost_.state(),
          engine.pushedPages_.state(),   engine.officeDesk_.state(),
          engine.voiceMode_.state(),     engine.cloudPCConsent_.state(),
          engine.pageInView_.state(),    engine.extraCapabilities_.state(),
          engine.browserBridge_.state(), engine.localActions_.state()};
}

void WebSocketChatService::State::clearShownState(const std::optional<QString>& previousSessionId) {
  engine.setMessages({});
  engine.setCurrentSessionId(std::nullopt);
  noteSessionSwitch(previousSessionId);
  engine.setCurrentThinkingSteps({});
  setPendingActionCards({});
  rounds.dropAssemblies();
  engine.setStreamingSessionIds({});
  engine.setIsPending(false);
  engine.setContextWarning(std::nullopt);
  engine.setSessionInputTokens(0);
  engine.setSessionOutputTokens(0);
}

OwnerStamp WebSocketChatService::State::workOwner() const {
  return engine.env_.config.ownerStamp();
}

bool WebSocketChatService::State::ownsWork(const OwnerStamp& owner) const {
  return engine.env_.config.ownsWork(owner);
}

std::optional<QString> WebSocketChatService::State::deviceId() const {
  return engine.env_.config.deviceId();
}

std::optional<QString> WebSocketChatService::State::userName() const {
  return engine.env_.config.userName();
}

std::optional<QString> WebSocketChatService::State::userUnionId() const {
  return engine.env_.config.userUnionId();
}

std::optional<QString> WebSocketChatService::State::tenantCode() const {
  return engine.env_.config.tenantCode();
}

std::optional<QString> WebSocketChatService::State::nextMessageId() {
  if (!engine.env_.messageIds) return std::nullopt;
  return engine.env_.messageIds->nextMessageId();
}

void WebSocketChatService::State::syncStreamingState() {
  VELTO_EXPECT_MAIN_THREAD();
  SessionIds ids;
  for (auto it = rounds.streams().cbegin(); it != rounds.streams().cend(); ++it)
    ids.insert(it.key());
  engine.setStreamingSessionIds(ids);
  pruneConfirmCardMessages();
  const auto& current = engine.currentSessionId();
  engine.setIsPending(current && isSessionPending(*current));
}

bool WebSocketChatService::State::isSessionPending(const QString& sessionId) const {
  return rounds.streams().contains(sessionId) || officeGate.preparation().isPending(sessionId);
}

namespace {
template <typename Predicate>
QSet<QString> engineMessageIdsWhere(const QList<ChatMessage>& shown,
                                    const QList<ChatMessage>& cached, Predicate predicate) {
  QSet<QString> ids;
  for (const auto* list : {&shown, &cached}) {
    for (const ChatMessage& message : *list) {
      if (predicate(message)) ids.insert(message.id);
    }
  }
  return ids;
}
}  // namespace

QSet<QString> WebSocketChatService::State::streamingMessageIds(const QString& sessionId) const {
  const bool shown = engine.currentSessionId() == sessionId;
  return engineMessageIdsWhere(shown ? engine.messages() : Messages{},
                               caches.messages().value(sessionId),
                               [](const ChatMessage& m) { return m.isStreaming; });
}

QSet<QString> WebSocketChatService::State::runningStepMessageIds(const QString& sessionId) const {
  const bool shown = engine.currentSessionId() == sessionId;
  return engineMessageIdsWhere(shown ? engine.messages() : Messages{},
                               caches.messages().value(sessionId),
                               [](const ChatMessage& m) { return m.hasRunningSteps(); });
}

QString WebSocketChatService::sessionAttachmentsDirectory() const {
  return env_.supportFolder + QStringLiteral("/sessionAttachments");
}

void WebSocketChatService::State::after(std::chrono::milliseconds delay,
                                        std::function<void()> step) {
  auto whileAlive = guarded(&engine, std::move(step));
  if (engine.env_.schedule) {
    engine.env_.schedule(delay, std::move(whileAlive));
  } else {
    QTimer::singleShot(delay, &engine, std::move(whileAlive));
  }
}

qint64 WebSocketChatService::State::nowMSecs() const {
  return engine.env_.clock.nowMSecsSinceEpoch();
}

QDateTime WebSocketChatService::State::nowDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(nowMSecs(), Qt::UTC);
}
