#include "state/AppState.h"

#include "api/ParamPanelPush.h"
#include "api/SceneHallItem.h"
#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/KeychainManager.h"
#include "core/MainThreadCheck.h"
#include "core/Sha256.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "state/FeatureConfigService.h"
#include "state/TenantResettable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// A task id travels percent-encoded, only the unreserved characters (ASCII letters, digits and
// "-._~") left as they are.
QString NullAppStatePersonaRoutes::assistantTasksRoute(const std::optional<QString>& taskId) const {
  QString route = QStringLiteral("/persona?tab=pelko");
  const QString id = taskId.value_or(QString()).trimmed();
  if (!id.isEmpty())
    route += QStringLiteral("&task=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
  return route;
}

struct AppState::UnionIdCopy {
  QMutex mutex;
  std::optional<QString> value;
};

AppState::AppState(ConfigManager& config, KeychainManager& keychain, ServerlessAPIClient& client,
                   FeatureConfigService& featureConfigService, SettingsStore& settings,
                   QNetworkAccessManager& usageSession, const Clock& clock,
                   DelayScheduler scheduler, QObject* parent)
    : QObject(parent),
      config_(config),
      keychain_(keychain),
      client_(client),
      featureConfigService_(featureConfigService),
      settings_(settings),
      usageSession_(usageSession),
      clock_(clock),
      scheduler_(std::move(scheduler)),
      startupTime_(clock.nowMSecsSinceEpoch()),
      unionIdCopy_(std::make_shared<UnionIdCopy>()) {
  if (!scheduler_) {
    scheduler_ = [](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, QCoreApplication::instance(), std::move(step));
    };
  }
  connect(this, &AppState::userUnionIdChanged, this, [this] {
    QMutexLocker lock(&unionIdCopy_->mutex);
    unionIdCopy_->value = userUnionId_;
  });
}

AppState::~AppState() {
  QMutexLocker lock(&unionIdCopy_->mutex);
  unionIdCopy_->value.reset();
}

QList<PortState> AppState::ports() const {
  return {sessions_.state(),
          webPages_.state(),
          personaRoutes_.state(),
          officeEditors_.state(),
          authorization_.state(),
          activation_.state(),
          menu_.state(),
          updates_.state(),
          taskBoard_.state(),
          sceneHall_.state(),
          toolDisplay_.state(),
          companyProjects_.state(),
          designCapabilities_.state(),
          travelPrompt_.state(),
          filePreview_.state(),
          personaBadge_.state(),
          deckGenerator_.state()};
}

AppState& AppState::shared() {
  return SharedInstance<AppState>::installed("AppState");
}

void AppState::registerTenantReset(TenantResetSlot slot, TenantResettable* service) {
  VELTO_EXPECT_MAIN_THREAD();
  tenantResets_[std::size_t(slot)] = service;
}

TenantResettable* AppState::tenantReset(TenantResetSlot slot) const {
  return tenantResets_[std::size_t(slot)];
}

std::function<std::optional<QString>()> AppState::unionIdReader() const {
  return [copy = unionIdCopy_]() -> std::optional<QString> {
    QMutexLocker lock(&copy->mutex);
    return copy->value;
  };
}

void AppState::schedule(std::chrono::milliseconds delay, std::function<void()> step) {
  scheduler_(delay, std::move(step));
}

void AppState::log(const QString& message, AppLogger::Level level) {
  AppLogger::shared().log(QStringLiteral("AppState"), message, level);
}

void AppState::showBubble(const QString& message, BubbleColor color, double seconds) {
  showMascotBubble(message, color, seconds);
  Q_EMIT bubblePosted(message, color);
}

void AppState::showMascotBubble(const QString& message, BubbleColor color, double seconds) {
  VELTO_EXPECT_MAIN_THREAD();
  setBubbleMessage(message);
  setBubbleColor(color);
  setShowBubble(true);
  if (seconds <= 0) return;
  // Each call hides on its own deadline, so an earlier hide also ends a later bubble.
  schedule(std::chrono::milliseconds(qint64(seconds * 1000)),
           guarded(this, [this] { setShowBubble(false); }));
}

void AppState::closeAllCenters() {
  setShowingPreferences(false);
  setShowingSkillStore(false);
  setShowingDesignCenter(false);
  setShowingSceneHall(false);
  setShowingDataAnalysis(false);
  setShowingOfficeCenter(false);
  setShowingUsageCenter(false);
  setShowingCanvas(false);
  setShowingKnowledgeCenter(false);
  setShowingAssetLibrary(false);
  setShowingCloudDocInbox(false);
  setShowingPatternCenter(false);
  setShowingPelkoTasks(false);
  setShowingSelfPersona(false);
  closeProjectsAndExperts();
}

void AppState::closeProjectsAndExperts() {
  setShowingProjectsCenter(false);
  setShowingExpertsCenter(false);
  setOpenedProjectId(std::nullopt);
  setOpenedExpertId(std::nullopt);
  setOpenedCompanyProjectId(std::nullopt);
  setShowingMyTodos(false);
}

bool AppState::noCenterOpen() const {
  const bool anyShowing = showingPreferences_ || showingSkillStore_ || showingDesignCenter_ ||
                          showingSceneHall_ || showingDataAnalysis_ || showingOfficeCenter_ ||
                          showingUsageCenter_ || showingCanvas_ || showingKnowledgeCenter_ ||
                          showingPatternCenter_ || showingPelkoTasks_ || showingProjectsCenter_ ||
                          showingExpertsCenter_ || showingAssetLibrary_ || showingCloudDocInbox_ ||
                          showingSelfPersona_;
  return !anyShowing && !openedProjectId_ && !openedExpertId_;
}

void AppState::openCompanyProject(const QString& projectId) {
  closeAllCenters();
  setShowingProjectsCenter(true);
  setOpenedCompanyProjectId(projectId);
  AppLogger::shared().log(QStringLiteral("CompanyProjects"),
                          QStringLiteral("选中公司项目 project_id=") + projectId);
}

void AppState::openMyTodos() {
  if (showingMyTodos_ && showingProjectsCenter_ && companyProjects_->hasProjects()) {
    webPages_->openProjectsPage(QStringLiteral("/my/todos"), true);
    return;
  }
  closeAllCenters();
  setShowingProjectsCenter(true);
  setShowingMyTodos(true);
  AppLogger::shared().log(QStringLiteral("CompanyProjects"), QStringLiteral("选中我的待办"));
}

void AppState::openPelkoTasks(const std::optional<QString>& taskId) {
  if (!FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, featureConfig_)) {
    log(QStringLiteral("打开Pelko被门控 tab_pelko_tasks 挡下 taskId=") +
            taskId.value_or(QStringLiteral("-")),
        AppLogger::Level::warn);
    showBubble(QStringLiteral("「Pelko的活儿」在当前公司没有开通"), BubbleColor::warning, 3);
    return;
  }
  const QString route = personaRoutes_->assistantTasksRoute(taskId);
  closeAllCenters();
  setSelfPersonaWebPath(route);
  setShowingPelkoTasks(true);
  webPages_->openPersonaPage(route);
  taskBoard_->load();
}

void AppState::openDocInbox(const QString& path) {
  closeAllCenters();
  setAssetLibraryWebPath(path);
  setShowingAssetLibrary(true);
  setShowingCloudDocInbox(path.contains(QStringLiteral("inbox=1")));
  webPages_->openLibraryPage(path);
}

bool AppState::sidePanelContainerOn() const {
  // Absent or not a Boolean counts as on; the settings file keeps Booleans as text.
  const QVariant value = settings_.value(QStringLiteral("side_panel_container"));
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text == QStringLiteral("false")) return false;
  }
  return true;
}

void AppState::openFilePreview(const QString& path) {
  QString expanded = path;
  if (expanded == QStringLiteral("~") || expanded.startsWith(QStringLiteral("~/"))) {
    expanded = Paths::home() + expanded.mid(1);
  }
  if (!QFileInfo::exists(expanded)) {
    showBubble(QStringLiteral("文件打不开：已被移动或删除\n") + QFileInfo(expanded).fileName(),
               BubbleColor::warning, 3);
    return;
  }
  if (sidePanelContainerOn()) {
    if (!filePreview_->open(expanded)) return;
    setPreviewSourceMode(false);
    return;
  }
  setPreviewFilePath(expanded);
  setPreviewSourceMode(false);
}

void AppState::closeFilePreview() {
  if (sidePanelContainerOn()) {
    filePreview_->close();
  } else {
    setPreviewFilePath(std::nullopt);
  }
  setPreviewZoomed(false);
  setPreviewSourceMode(false);
}

void AppState::saveChatDraft(const std::optional<QString>& sessionKey, const QString& text,
                             const QList<MessageImage>& images) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!sessionKey || sessionKey->isEmpty()) return;
  ChatDrafts drafts = chatDrafts_;
  if (images.isEmpty() && text.trimmed().isEmpty()) {
    drafts.remove(*sessionKey);
    setChatDrafts(drafts);
    return;
  }
  ++chatDraftSeq;
  drafts.insert(*sessionKey, ChatDraft{text, images, chatDraftSeq});
  if (drafts.size() > maxChatDrafts) {
    QList<std::pair<int, QString>> bySeq;
    for (auto it = drafts.cbegin(); it != drafts.cend(); ++it) bySeq.append({it->seq, it.key()});
    std::sort(bySeq.begin(), bySeq.end());
    const qsizetype excess = drafts.size() - maxChatDrafts;
    for (qsizetype i = 0; i < excess; ++i) drafts.remove(bySeq[i].second);
  }
  setChatDrafts(drafts);
}

void AppState::handleParamPanelPush(const ParamPanelPush& push,
                                    const std::optional<QString>& sessionId,
                                    std::function<void()> fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  client_.fetchSkillDetail(
      // Not `guarded`: a skill missing from the catalogue falls back even when the state has gone.
      push.skill, [self = QPointer(this), push, sessionId,
                   fallback = std::move(fallback)](const std::optional<SceneHallItem>& card) {
        if (!card) {
          AppLogger::shared().log(
              QStringLiteral("Chat"),
              QStringLiteral("⚠️ param_panel 技能不在目录：") + push.skill);
          if (fallback) fallback();
          return;
        }
        if (!self) return;  // the fallback above is answered even when the state is gone
        ForcedSkill skill;
        skill.intentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        skill.id = card->id;
        skill.name = card->name;
        skill.sessionId = sessionId;
        static_cast<SkillParamPanel&>(skill) = *card;
        skill.prefill = push.prefilled;
        self->setPendingForcedSkill(skill);
      });
}

void AppState::recoverOfficeDraft(const QString& scope, const QString& sessionId,
                                  const QString& text, const QList<MessageImage>& images) {
  VELTO_EXPECT_MAIN_THREAD();
  const QByteArray keyJSON =
      QJsonDocument(QJsonArray{scope, sessionId}).toJson(QJsonDocument::Compact);
  const QString key = sha256Hex(QCryptographicHash::hash(keyJSON, QCryptographicHash::Sha256));
  auto& entry = officeDraftRecovery.entries[key];
  if (!text.isEmpty())
    entry.text = entry.text.isEmpty() ? text : entry.text + QStringLiteral("\n\n") + text;
  for (const MessageImage& image : images) {
    const bool kept = std::any_of(entry.attachments.cbegin(), entry.attachments.cend(),
                                  [&](const MessageImage& k) { return k.id == image.id; });
    if (!kept) entry.attachments.append(image);
  }
}

void AppState::postOfficeSendRecovered(const QString& sessionId) {
  Q_EMIT officeSendRecovered(sessionId);
}

bool AppState::isAppAuthorized(const QString& bundleIdentifier) const {
  // No grants grant nothing: the agent drives only the apps the user switched on.
  return authorizedApps_.contains(bundleIdentifier);
}

void AppState::showGreeting() {
  const qint64 sinceStart = clock_.nowMSecsSinceEpoch() - startupTime_;
  const qint64 delay = std::max<qint64>(0, 10'000 - sinceStart);
  schedule(std::chrono::milliseconds(delay), guarded(this, [this] {
             QString text = userName_ ? QStringLiteral("你好，") + *userName_ + QStringLiteral(" 👋")
                                      : QStringLiteral("你好 👋");
             text += QStringLiteral("\n等待任务触发中...");
             showMascotBubble(text, BubbleColor::success, 5);
           }));
}

void AppState::showFeishuAuthPrompt() {
  schedule(std::chrono::milliseconds(500), [self = QPointer(this)] {
    if (self)
      self->showMascotBubble(QStringLiteral("👆 请点击授权\n连接飞书账号"), BubbleColor::warning, 0);
  });
}
