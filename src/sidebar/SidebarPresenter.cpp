#include "sidebar/SidebarPresenter.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "sidebar/ForceFigures.h"
#include "sidebar/NewProjectForm.h"
#include "sidebar/SidebarText.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QPointer>
#include <QTimer>

namespace {

// The sidebar_show_pattern setting, read once per process.
bool sidebarShowsPattern(const SettingsStore& settings) {
  static const bool shows = [&settings] {
    const QVariant value = settings.value(SidebarPresenter::showPatternKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
  }();
  return shows;
}

struct PlaceholderFace {
  QString text;
  QString symbol;
};

// The id a centre opens at: the one open before while the list still holds it, else the
// list's first.
template <typename List, typename IdOf>
std::optional<QString> keptOrFirst(const List& list, const std::optional<QString>& opened,
                                   IdOf idOf) {
  for (const auto& item : list)
    if (opened && idOf(item) == *opened) return opened;
  if (list.isEmpty()) return std::nullopt;
  return idOf(list.first());
}

// The words and the symbol of each of the list's empty states.
PlaceholderFace placeholderFace(SidebarPresenter::Placeholder placeholder) {
  using Placeholder = SidebarPresenter::Placeholder;
  switch (placeholder) {
    case Placeholder::none:
      return {};
    case Placeholder::loadFailed:
      return {QStringLiteral("网络连接失败"), QStringLiteral("wifi.slash")};
    case Placeholder::noSessions:
      return {QStringLiteral("暂无会话"), QStringLiteral("bubble.left.and.bubble.right")};
    case Placeholder::noMatch:
      return {QStringLiteral("无匹配结果"), QStringLiteral("magnifyingglass")};
  }
  return {};
}

}  // namespace

SidebarPresenter::SidebarPresenter(SidebarEnvironment environment, bool compact, bool hasPin,
                                   QObject* parent)
    : QObject(parent),
      env_(environment),
      compact_(compact),
      hasPin_(hasPin),
      coalesce_(new QTimer(this)) {
  coalesce_->setSingleShot(true);
  coalesce_->setInterval(0);
  connect(coalesce_, &QTimer::timeout, this, &SidebarPresenter::changed);

  // Any published change redraws the sidebar on the next turn of the event loop.
  const QMetaMethod restart =
      coalesce_->metaObject()->method(coalesce_->metaObject()->indexOfSlot("start()"));
  for (QObject* source : std::initializer_list<QObject*>{
           &env_.state, &env_.conversations, &env_.containers, &env_.experts, &env_.chat}) {
    const QMetaObject* meta = source->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      if (!property.hasNotifySignal()) continue;
      // The chat publishes often while it streams; only the shown session matters here.
      if (source == &env_.chat && QByteArray(property.name()) != "currentSessionId") continue;
      QObject::connect(source, property.notifySignal(), coalesce_, restart);
    }
  }
  connect(&env_.theme, &ThemeManager::themeChanged, coalesce_, qOverload<>(&QTimer::start));
  if (env_.personas)
    connect(env_.personas, &PersonaDelegateService::badgeTotalChanged, coalesce_,
            qOverload<>(&QTimer::start));
  connect(&env_.config, &ConfigManager::avatarVersionChanged, coalesce_,
          qOverload<>(&QTimer::start));
  connect(&env_.conversations, &ConversationService::tenantGenerationChanged, this, [this] {
    // The inbox and the persona badge are the tenant's: the new one is asked once as well.
    libraryAppeared_ = false;
    personaAppeared_ = false;
    searchText_.clear();
    showSearch_ = false;
    Q_EMIT searchTextReset();
    coalesce_->start();
  });
}

void SidebarPresenter::notify() {
  coalesce_->stop();
  Q_EMIT changed();
}

bool SidebarPresenter::isPinned() const {
  return env_.settings.value(pinSettingKey, false).toBool();
}

// ---- What shows ------------------------------------------------------------------------------

QList<NavEntries::Entry> SidebarPresenter::navEntries() {
  const AppState& s = env_.state;
  NavEntries::Inputs in;
  in.featureConfig = s.featureConfig();
  in.showingOfficeCenter = s.showingOfficeCenter();
  in.showingDesignCenter = s.showingDesignCenter();
  in.showingSceneHall = s.showingSceneHall();
  in.showingProjectsCenter = s.showingProjectsCenter();
  in.showingExpertsCenter = s.showingExpertsCenter();
  in.showingPatternCenter = s.showingPatternCenter();
  in.showingKnowledgeCenter = s.showingKnowledgeCenter();
  in.showingAssetLibrary = s.showingAssetLibrary();
  in.showingCloudDocInbox = s.showingCloudDocInbox();
  in.showingSelfPersona = s.showingSelfPersona();
  in.showingPelkoTasks = s.showingPelkoTasks();
  in.showingDataAnalysis = s.showingDataAnalysis();
  in.hasExperts = !env_.experts.experts().isEmpty();
  in.sidebarShowPattern = sidebarShowsPattern(env_.settings);
  in.inboxUnread = env_.ports.inbox->inboxUnread();
  in.personaBadge = env_.personas ? env_.personas->badgeTotal() : std::nullopt;
  const QList<NavEntries::Entry> entries = NavEntries::build(in);
  // Signed out (the sidebar the window draws off screen before a sign-in) there is nobody to ask
  // the service for.
  if (!s.isAuthenticated()) return entries;
  for (const NavEntries::Entry& e : entries) {
    if (e.kind == NavEntries::Kind::library && !libraryAppeared_) {
      libraryAppeared_ = true;
      env_.ports.inbox->loadInboxOnce();
    }
    if (e.kind == NavEntries::Kind::persona && !personaAppeared_) {
      personaAppeared_ = true;
      if (env_.personas) env_.personas->refreshBadge(env_.personas->generation());
    }
  }
  return entries;
}

Conversations SidebarPresenter::visibleConversations() const {
  return SidebarText::visibleConversations(env_.conversations.conversations(), searchText_);
}

bool SidebarPresenter::isSelected(const Conversation& conversation) const {
  const std::optional<QString> current = env_.chat.currentSessionId();
  return env_.state.noCenterOpen() && current && *current == conversation.id;
}

bool SidebarPresenter::isLoading() const {
  return env_.conversations.isLoading();
}

SidebarPresenter::Placeholder SidebarPresenter::placeholder() const {
  if (isLoading() || !visibleConversations().isEmpty()) return Placeholder::none;
  if (env_.conversations.loadFailed()) return Placeholder::loadFailed;
  return searchText_.isEmpty() ? Placeholder::noSessions : Placeholder::noMatch;
}

QString SidebarPresenter::placeholderText() const {
  return placeholderFace(placeholder()).text;
}

QString SidebarPresenter::placeholderSymbol() const {
  return placeholderFace(placeholder()).symbol;
}

bool SidebarPresenter::showsPlaceholderHints() const {
  return placeholder() == Placeholder::noSessions;
}

bool SidebarPresenter::showsRetry() const {
  return placeholder() == Placeholder::loadFailed;
}

bool SidebarPresenter::showsLoadMoreRow() const {
  return !isLoading() && !visibleConversations().isEmpty() && searchText_.isEmpty() &&
         env_.conversations.hasMoreConversations();
}

SidebarUpdateStatus SidebarPresenter::updateStatus() const {
  return env_.ports.updates->updateStatus();
}

bool SidebarPresenter::showsUpdateBanner() const {
  const SidebarUpdateStatus status = updateStatus();
  return status.updateReady && status.stagedVersion.has_value();
}

QString SidebarPresenter::updateBannerText() const {
  const SidebarUpdateStatus status = updateStatus();
  if (status.isBusy) return status.busyText;
  return QStringLiteral("安装包 v") + status.stagedVersion.value_or(QString()) +
         QStringLiteral(" 已就绪");
}

QString SidebarPresenter::updateBannerToolTip() const {
  const SidebarUpdateStatus status = updateStatus();
  if (status.isInstalling) return QStringLiteral("正在安装新版本");
  return QStringLiteral("校验 v") + status.stagedVersion.value_or(QString()) +
         QStringLiteral(" 的安装包并交给你安装");
}

QString SidebarPresenter::updateDotColour() const {
  const SidebarUpdateStatus status = updateStatus();
  if (status.updateReady) return QStringLiteral("blue");
  if (status.updateAvailable) return QStringLiteral("orange");
  return {};
}

QString SidebarPresenter::footerUserName() const {
  const QString name = env_.state.userName().value_or(QString());
  return name.isEmpty() ? QStringLiteral("用户") : name;
}

QString SidebarPresenter::footerTenantName() const {
  if (env_.state.tenantName()) return *env_.state.tenantName();
  return env_.config.tenantName().value_or(QString());
}

QString SidebarPresenter::forcePillToolTip() const {
  return ForceFigures::pillTexts(env_.state.forceStats()).warning
             ? QStringLiteral("公司余额不足，请充值")
             : QStringLiteral("用量");
}

QString SidebarPresenter::avatarToolTip() const {
  return compact_ ? footerUserName() : QString();
}

QString SidebarPresenter::pinToolTip() const {
  return isPinned() ? QStringLiteral("取消固定：预览面板开着时侧栏自动收成图标条")
                    : QStringLiteral("固定侧栏：预览面板开着时也保持展开");
}

QString SidebarPresenter::pinAccessibleName() const {
  return isPinned() ? QStringLiteral("取消固定侧栏") : QStringLiteral("固定侧栏");
}

QList<SidebarPresenter::MenuEntry> SidebarPresenter::userMenuEntries() const {
  using Kind = MenuEntry::Kind;
  QList<MenuEntry> entries;
  entries.append({Kind::account, footerUserName(), footerTenantName(), {}, false});
  const ForceFigures::QuotaTexts quota = ForceFigures::quotaTexts(env_.state.forceStats());
  entries.append({Kind::quota, quota.title, quota.detail, QStringLiteral("bolt.fill")});
  // A switch needs somewhere to go: one tenant offers none.
  if (menuTenants_.size() >= 2) {
    entries.append({Kind::tenantCaption, QStringLiteral("切换团队"), {}, {}, false});
    const QString currentCode = env_.config.tenantCode().value_or(QString());
    for (const Tenant& t : menuTenants_)
      entries.append({Kind::tenant,
                      t.name,
                      {},
                      QStringLiteral("person.2"),
                      !switchingTenant_,
                      !currentCode.isEmpty() && t.code == currentCode,
                      t.code});
  }
  entries.append({Kind::signOut,
                  QStringLiteral("退出登录"),
                  {},
                  QStringLiteral("rectangle.portrait.and.arrow.right")});
  return entries;
}

// ---- Actions -------------------------------------------------------------------------------

void SidebarPresenter::closeCentres() {
  env_.state.closeAllCenters();
}

void SidebarPresenter::startNewSession() {
  if (isCreating_) return;
  startPlainSession();
}

void SidebarPresenter::startPlainSession() {
  closeCentres();
  isCreating_ = true;
  notify();
  const QPointer<SidebarPresenter> self(this);
  env_.conversations.createConversation(std::nullopt, std::nullopt,
                                        [self](const std::optional<Conversation>&) {
                                          postToMain(self, [self] { self->creationFinished(); });
                                        });
}

void SidebarPresenter::creationFinished() {
  isCreating_ = false;
  notify();
}

void SidebarPresenter::toggleSearch() {
  showSearch_ = !showSearch_;
  if (!showSearch_) {
    setSearchText(QString());
    Q_EMIT searchTextReset();
  }
  notify();
}

void SidebarPresenter::openSearch() {
  if (compact_ || showSearch_) return;
  showSearch_ = true;
  notify();
}

void SidebarPresenter::setSearchText(const QString& text) {
  if (searchText_ == text) return;
  searchText_ = text;
  notify();
}

bool SidebarPresenter::handleFolderDrop(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return false;
  const QUrl first = urls.first();
  if (!first.isLocalFile()) return true;
  const QString path = first.toLocalFile();
  if (!QFileInfo(path).isDir()) return true;
  createProjectFromFolder(QDir::cleanPath(path));
  return true;
}

void SidebarPresenter::createProjectFromFolder(const QString& folder) {
  if (NewProjectForm::isRefusedFolder(folder, QDir::homePath())) {
    // The root, a system folder or the whole home folder would hand the agent too much.
    env_.state.showBubble(NewProjectForm::refusedDropText(), BubbleColor::warning, 3);
    return;
  }
  isCreating_ = true;
  closeCentres();
  notify();
  const QString name = QFileInfo(folder).fileName();
  const ProjectMemoryBoard::Seeded seeded =
      ProjectMemoryBoard::seedInstructions(folder, QString(), QString());
  if (!seeded.ok)
    AppLogger::shared().log(
        QStringLiteral("Project"),
        QStringLiteral("拖入文件夹建项目：说明未写入 ") + seeded.error.value_or(QString()),
        AppLogger::Level::warn);
  const QPointer<SidebarPresenter> self(this);
  ConversationService* conversations = &env_.conversations;
  AppState* state = &env_.state;
  env_.containers.createProject(
      name, folder, [self, conversations, state](const std::optional<ProjectContainer>& project) {
        if (self) self->creationFinished();
        if (!project) return;
        state->closeAllCenters();
        // The first session of the project makes the project's folder the authorised one when it
        // becomes the shown session; nothing is authorised before the project exists.
        const QString id = project->id;
        conversations->createConversation(
            id, std::nullopt,
            [state = QPointer<AppState>(state), id](const std::optional<Conversation>& created) {
              if (created || !state) return;
              AppLogger::shared().log(
                  QStringLiteral("Container"),
                  QStringLiteral("项目内自动开会话失败，退回项目 L2 project=") + id);
              state->setOpenedProjectId(id);
            });
      });
}

void SidebarPresenter::selectConversation(const Conversation& conversation) {
  closeCentres();
  env_.conversations.switchConversation(conversation);
}

void SidebarPresenter::openSettings() {
  closeCentres();
  env_.state.setShowingPreferences(true);
}

void SidebarPresenter::openUsageCenter() {
  closeCentres();
  env_.state.setShowingUsageCenter(true);
}

void SidebarPresenter::openEntry(NavEntries::Kind kind) {
  // The centres an entry shows by itself, once every other centre is closed.
  void (AppState::*show)(const bool&) = nullptr;
  switch (kind) {
    case NavEntries::Kind::office:
      show = &AppState::setShowingOfficeCenter;
      break;
    case NavEntries::Kind::design:
      show = &AppState::setShowingDesignCenter;
      break;
    case NavEntries::Kind::sceneHall:
      show = &AppState::setShowingSceneHall;
      break;
    case NavEntries::Kind::pattern:
      show = &AppState::setShowingPatternCenter;
      break;
    case NavEntries::Kind::knowledge:
      show = &AppState::setShowingKnowledgeCenter;
      break;
    case NavEntries::Kind::data:
      show = &AppState::setShowingDataAnalysis;
      break;
    case NavEntries::Kind::projects:
      return openProjects();
    case NavEntries::Kind::experts:
      return openExperts();
    case NavEntries::Kind::library:
      return openLibrary();
    case NavEntries::Kind::persona:
      return openPersona();
  }
  if (!show) return;
  closeCentres();
  (env_.state.*show)(true);
}

void SidebarPresenter::openProjects() {
  const std::optional<QString> chosen =
      keptOrFirst(env_.containers.projects(), env_.state.openedProjectId(),
                  [](const ProjectContainer& p) { return p.id; });
  closeCentres();
  env_.state.setShowingProjectsCenter(true);
  env_.state.setOpenedProjectId(chosen);
}

void SidebarPresenter::openExperts() {
  const std::optional<QString> chosen =
      keptOrFirst(env_.experts.experts(), env_.state.openedExpertId(),
                  [](const Expert& e) { return e.expertId; });
  closeCentres();
  env_.state.setShowingExpertsCenter(true);
  env_.state.setOpenedExpertId(chosen);
}

void SidebarPresenter::openLibrary() {
  const bool assets =
      FeatureConfigService::isEnabled(FeatureKey::tabAssets, env_.state.featureConfig());
  closeCentres();
  env_.state.openDocInbox(assets ? QStringLiteral("/assetLibrary?inbox=0")
                                 : QStringLiteral("/assetLibrary?inbox=1&inboxtab=shared"));
}

void SidebarPresenter::openPersona() {
  const bool tasks = env_.state.showingPelkoTasks();
  closeCentres();
  if (!tasks) {
    env_.state.setShowingSelfPersona(true);
    env_.state.setSelfPersonaWebPath(QStringLiteral("/persona"));
    return;
  }
  env_.state.setSelfPersonaWebPath(QStringLiteral("/persona"));
  env_.state.setShowingSelfPersona(true);
  env_.state.webPages()->openPersonaPage(QStringLiteral("/persona"));
}

void SidebarPresenter::togglePin() {
  if (!hasPin_) return;
  env_.settings.setValue(pinSettingKey, !isPinned());
  notify();
}

void SidebarPresenter::retryLoad() {
  env_.conversations.loadConversations();
}

void SidebarPresenter::loadMore() {
  env_.conversations.loadMoreConversations();
}

void SidebarPresenter::installUpdate() {
  env_.ports.updates->installUpdate();
}

void SidebarPresenter::fetchTenantsIfEmpty() {
  if (!menuTenants_.isEmpty() || tenantFetchRunning_) return;
  tenantFetchRunning_ = true;
  const QPointer<SidebarPresenter> self(this);
  env_.client.fetchTenantList([self](const QList<Tenant>& tenants) {
    // The list may come on another thread; the presenter changes on the main thread only.
    postToMain(self, [self, tenants] {
      self->tenantFetchRunning_ = false;
      self->menuTenants_ = tenants;
      if (self->userMenuOpen_) Q_EMIT self->userMenuChanged();
    });
  });
}

void SidebarPresenter::toggleUserMenu() {
  if (userMenuOpen_) {
    closeUserMenu();
    return;
  }
  fetchTenantsIfEmpty();
  env_.state.fetchTodayUsage();
  userMenuOpen_ = true;
  Q_EMIT userMenuChanged();
}

void SidebarPresenter::closeUserMenu() {
  if (!userMenuOpen_) return;
  userMenuOpen_ = false;
  Q_EMIT userMenuChanged();
}

void SidebarPresenter::activateUserMenuEntry(int index) {
  const QList<MenuEntry> entries = userMenuEntries();
  if (index < 0 || index >= entries.size() || !entries[index].isEnabled) return;
  const MenuEntry entry = entries[index];
  switch (entry.kind) {
    case MenuEntry::Kind::quota:
      closeUserMenu();
      openUsageCenter();
      break;
    case MenuEntry::Kind::tenant:
      switchToTenant(entry.tenantCode, entry.text);
      break;
    case MenuEntry::Kind::signOut:
      signOut();
      break;
    case MenuEntry::Kind::account:
    case MenuEntry::Kind::tenantCaption:
      break;
  }
}

void SidebarPresenter::switchToTenant(const QString& code, const QString& name) {
  if (switchingTenant_) return;
  const std::optional<QString> current = env_.config.tenantCode();
  if (current && *current == code) return;
  switchingTenant_ = true;
  closeUserMenu();
  // The app state's switch runs until the new tenant's flags are in; it reports no result, only
  // its running flag.
  env_.state.switchTenant(code, name);
  if (!env_.state.isSwitchingTenant()) {
    switchingTenant_ = false;
    notify();
    return;
  }
  auto* watch = new QObject(this);
  connect(&env_.state, &AppState::isSwitchingTenantChanged, watch, [this, watch] {
    if (env_.state.isSwitchingTenant()) return;
    switchingTenant_ = false;
    watch->deleteLater();
    notify();
  });
}

void SidebarPresenter::signOut() {
  closeUserMenu();
  env_.state.logout();
}

void SidebarPresenter::appeared() {
  if (!env_.state.isAuthenticated()) return;
  env_.containers.loadProjects();
  env_.experts.loadExperts(2);
  if (!compact_) {
    env_.conversations.loadConversations();
    env_.state.fetchTodayUsage();
    env_.state.refreshVipPackage();
  }
  fetchTenantsIfEmpty();
}
