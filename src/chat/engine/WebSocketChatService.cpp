#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/CardOutcomes.h"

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

const RoundRegistry& WebSocketChatService::rounds() const {
  return state_->rounds;
}

void WebSocketChatService::setPendingActionCards(const ActionCards& cards) {
  VELTO_EXPECT_MAIN_THREAD();
  state_->pendingActionCards = cards;
  Q_EMIT pendingActionCardsChanged();
}

void WebSocketChatService::noteSessionSwitch(const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  syncStreamingState();
  if (sessionId != currentSessionId()) setContextWarning(std::nullopt);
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

void WebSocketChatService::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  state_->rounds.cancelAll();

  const std::optional<QString> previousSession = currentSessionId();
  QTimer::singleShot(0, this, [this, previousSession] { clearShownState(previousSession); });

  state_->caches.clear();
  state_->rounds.clearInterruptions();
  // A continuation the previous identity was promised is not sent with the next one's turn; its
  // decisions on the cards stay in its own book.
  state_->confirmCards.clear();
  state_->userMemory.clear();
  state_->turns.clear();
  // Work still under way for the previous identity voids itself by its owner stamp (the
  // sign-out or the tenant switch moved the owner before this reset); the files go here.
  dropCacheFiles();
  // The gateway knows the socket by the identity that opened it.
  state_->push.disconnect();
  emptyEngineCacheFolder(sessionMessagesDirectory());
  emptyEngineCacheFolder(thinkingStepsDirectory());
  // The attachments belong to the messages just removed and to the user who is leaving.
  emptyEngineCacheFolder(sessionAttachmentsDirectory());
}

void WebSocketChatService::resetForTenantChange() {
  reset();
  if (appState_->isSignedIn()) connect();
}

QList<PortState> WebSocketChatService::ports() const {
  return {sessions_.state(),          snapshots_.state(),      appState_.state(),
          panelHost_.state(),         pushedPages_.state(),    officeDesk_.state(),
          voiceMode_.state(),         cloudPCConsent_.state(), pageInView_.state(),
          extraCapabilities_.state(), browserBridge_.state(),  localActions_.state()};
}

void WebSocketChatService::clearShownState(const std::optional<QString>& previousSessionId) {
  setMessages({});
  setCurrentSessionId(std::nullopt);
  noteSessionSwitch(previousSessionId);
  setCurrentThinkingSteps({});
  setPendingActionCards({});
  state_->rounds.dropAssemblies();
  setStreamingSessionIds({});
  setIsPending(false);
  setContextWarning(std::nullopt);
  setSessionInputTokens(0);
  setSessionOutputTokens(0);
}

OwnerStamp WebSocketChatService::workOwner() const {
  return env_.config.ownerStamp();
}

bool WebSocketChatService::ownsWork(const OwnerStamp& owner) const {
  return env_.config.ownsWork(owner);
}

void WebSocketChatService::syncStreamingState() {
  VELTO_EXPECT_MAIN_THREAD();
  SessionIds ids;
  for (auto it = state_->rounds.streams().cbegin(); it != state_->rounds.streams().cend(); ++it)
    ids.insert(it.key());
  setStreamingSessionIds(ids);
  pruneConfirmCardMessages();
  const auto& current = currentSessionId();
  setIsPending(current && isSessionPending(*current));
}

bool WebSocketChatService::isSessionPending(const QString& sessionId) const {
  return state_->rounds.streams().contains(sessionId) ||
         state_->officeGate.preparation().isPending(sessionId);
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

QSet<QString> WebSocketChatService::streamingMessageIds(const QString& sessionId) const {
  const bool shown = currentSessionId() == sessionId;
  return engineMessageIdsWhere(shown ? messages() : Messages{},
                               state_->caches.messages().value(sessionId),
                               [](const ChatMessage& m) { return m.isStreaming; });
}

QSet<QString> WebSocketChatService::runningStepMessageIds(const QString& sessionId) const {
  const bool shown = currentSessionId() == sessionId;
  return engineMessageIdsWhere(shown ? messages() : Messages{},
                               state_->caches.messages().value(sessionId),
                               [](const ChatMessage& m) { return m.hasRunningSteps(); });
}

QString WebSocketChatService::sessionMessagesDirectory() const {
  return env_.supportFolder + QStringLiteral("/sessionMessages");
}

QString WebSocketChatService::thinkingStepsDirectory() const {
  return env_.supportFolder + QStringLiteral("/thinkingSteps");
}

QString WebSocketChatService::sessionAttachmentsDirectory() const {
  return env_.supportFolder + QStringLiteral("/sessionAttachments");
}

void WebSocketChatService::after(std::chrono::milliseconds delay, std::function<void()> step) {
  auto whileAlive = guarded(this, std::move(step));
  if (env_.schedule) {
    env_.schedule(delay, std::move(whileAlive));
  } else {
    QTimer::singleShot(delay, this, std::move(whileAlive));
  }
}

qint64 WebSocketChatService::nowMSecs() const {
  return env_.clock.nowMSecsSinceEpoch();
}

QDateTime WebSocketChatService::nowDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(nowMSecs(), Qt::UTC);
}
