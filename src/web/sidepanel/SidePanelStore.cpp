#include "web/sidepanel/SidePanelStore.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/PathContainment.h"
#include "core/RedactURLForLog.h"
#include "platform/SharedInstance.h"
#include "web/host/NfcText.h"
#include "web/sidepanel/SidePanelCacheStore.h"
#include "web/sidepanel/SidePanelCapsMirror.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace {

void storeLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("SidePanel"), message, level);
}

// "~" expanded and the path cleaned, as file tabs key their files.
QString standardizedFilePath(const QString& path) {
  return PathContainment::standardized(path);
}

QString lastPathComponent(const QString& path) {
  return QFileInfo(path).fileName();
}

// Strictly inside, where the paths really are: the folder itself is not inside itself, and a
// link in the folder to a file elsewhere is not inside.
bool isInsideFolder(const QString& path, const QString& folder) {
  return PathContainment::isInside(path, folder);
}

std::optional<QString> nonEmpty(const std::function<std::optional<QString>()>& source) {
  if (!source) return std::nullopt;
  std::optional<QString> value = source();
  if (!value || value->isEmpty()) return std::nullopt;
  return value;
}

QString flagText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

SidePanelStore::SidePanelStore(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      canEvict_([](const SidePanelTab&) { return true; }) {}

SidePanelStore::~SidePanelStore() = default;

SidePanelStore& SidePanelStore::shared() {
  return SharedInstance<SidePanelStore>::installed("SidePanelStore");
}

void SidePanelStore::setCanEvict(EvictPredicate predicate) {
  canEvict_ = predicate ? std::move(predicate) : [](const SidePanelTab&) { return true; };
}

std::optional<PanelOwner> SidePanelStore::currentOwner() const {
  if (const std::optional<QString> project = nonEmpty(environment_.openedProjectId))
    return PanelOwner::project(*project);
  if (const std::optional<QString> session = nonEmpty(environment_.currentSessionId))
    return PanelOwner::session(*session);
  return std::nullopt;
}

void SidePanelStore::mutateState(
    const PanelOwner& owner, const std::function<void(SidePanelState&, SidePanelClock&)>& body) {
  VELTO_EXPECT_MAIN_THREAD();
  syncTenant();
  Q_EMIT changed();
  SidePanelState state = states_.value(owner);
  body(state, clock_);
  if (state.tabs.isEmpty())
    states_.remove(owner);
  else
    states_.insert(owner, state);
  if (cache_) cache_->update(owner.key(), state);
  updateMirror();
}

void SidePanelStore::updateMirror() {
  if (environment_.mirror) environment_.mirror->update(states_);
}

void SidePanelStore::logEvictions(const PanelOwner& owner,
                                  const QList<SidePanelTab>& evicted) const {
  if (evicted.isEmpty()) return;
  QStringList names;
  for (const SidePanelTab& tab : evicted)
    names << tab.id + u'(' + SidePanelKinds::rawValue(tab.kind) + u')';
  storeLog(owner.key() + QStringLiteral(" 满 ") + QString::number(SidePanelState::kTabLimit) +
           QStringLiteral(" 个，淘汰 ") + names.join(u','));
}

bool SidePanelStore::openFilePreview(const QString& path) {
  if (!containerEnabled()) return false;
  syncTenant();
  const QString name = lastPathComponent(standardizedFilePath(path));
  const std::optional<PanelOwner> owner = currentOwner();
  if (!owner) {
    storeLog(QStringLiteral("文件预览不开：此刻没有归属者（不在会话也不在项目里） file=") +
             LoggedText::path(name));
    return false;
  }
  std::optional<QString> folder = surroundings_->workingFolder();
  if (folder && folder->isEmpty()) folder.reset();
  if (folder && isInsideFolder(path, *folder)) {
    openFileTab(path, *owner);
    return true;
  }
  storeLog(QStringLiteral("文件预览不开：不在 ") + owner->key() +
           QStringLiteral(" 的工作目录里 file=") + LoggedText::path(name));
  return false;
}

void SidePanelStore::openFileTab(const QString& path, const PanelOwner& owner) {
  if (!containerEnabled()) return;
  syncTenant();
  const QString file = standardizedFilePath(path);
  if (const std::optional<EditorTab> editor = editors_->openEditorTab(file)) {
    activate(editor->owner, editor->tabId);
    return;
  }
  const QString name = lastPathComponent(file);
  const SidePanelState::InsertResult inserted =
      mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
        return state.insert({QStringLiteral("file:") + file, SidePanelKind::file, file, name,
                             SidePanelOpener::user, std::nullopt, false, true},
                            clock, canEvict_);
      });
  logEvictions(owner, inserted.evicted);
  storeLog(QStringLiteral("文件 → ") + owner.key() + QStringLiteral(" tab=") + inserted.id + u' ' +
           (inserted.created ? QStringLiteral("新开") : QStringLiteral("激活")) + u' ' +
           LoggedText::path(name));
  syncWebViewPool();
}

SidePanelStore::ReportPlacement SidePanelStore::openReportTab(
    const H5PreviewInfo& report, const std::optional<QString>& sessionId) {
  const std::optional<QString> current = nonEmpty(environment_.currentSessionId);
  ReportPlacement placement;
  if (sessionId && !sessionId->isEmpty()) {
    placement.sessionId = sessionId;
    placement.placedElsewhere = !current || *current != *sessionId;
  } else {
    placement.sessionId = current;
  }
  if (!containerEnabled()) return placement;
  syncTenant();
  if (!placement.sessionId) {
    storeLog(
        QStringLiteral(
            "⚠️ 报告没有可挂的会话（未点名、当前也没有），不开 url=") +
            redactURLForLog(QUrl(report.url)),
        AppLogger::Level::warn);
    return placement;
  }
  const PanelOwner owner = PanelOwner::session(*placement.sessionId);
  const SidePanelState::InsertResult inserted =
      mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
        return state.insert(
            {QStringLiteral("report:") + *placement.sessionId, SidePanelKind::report, report.url,
             report.title, SidePanelOpener::server, report.kzqToken, false, true},
            clock, canEvict_);
      });
  logEvictions(owner, inserted.evicted);
  storeLog(QStringLiteral("报告 → ") + owner.key() + QStringLiteral(" tab=") + inserted.id + u' ' +
           (inserted.created ? QStringLiteral("新开") : QStringLiteral("刷新")) +
           QStringLiteral(" place=") + flagText(placement.placedElsewhere));
  syncWebViewPool();
  return placement;
}

std::optional<QString> SidePanelStore::openWebTab(const PanelOwner& owner, const QUrl& url,
                                                  const std::optional<QString>& sourceTabId,
                                                  std::optional<bool> activate) {
  if (!containerEnabled()) return std::nullopt;
  syncTenant();
  const SidePanelState current = states_.value(owner);
  const SidePanelTab* source = sourceTabId ? current.tab(*sourceTabId) : nullptr;
  // A page the agent is operating opens its pop-ups in the background.
  const bool shown = activate ? *activate : source ? !source->aiOperating : true;
  const QString key = nextWebKey(owner);
  const QString title = url.host().isEmpty() ? QStringLiteral("网页") : url.host();
  const SidePanelState::InsertResult inserted =
      mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
        return state.insert(
            {key, SidePanelKind::web, url.toString(QUrl::FullyEncoded), title,
             shown ? SidePanelOpener::user : SidePanelOpener::server, std::nullopt, true, shown},
            clock, canEvict_);
      });
  logEvictions(owner, inserted.evicted);
  storeLog(QStringLiteral("隔离 → ") + owner.key() + QStringLiteral(" 新 third_party tab=") +
           inserted.id + QStringLiteral(" from=") + sourceTabId.value_or(QStringLiteral("nil")) +
           QStringLiteral(" activate=") + flagText(shown) + QStringLiteral(" url=") +
           redactURLForLog(url));
  syncWebViewPool();
  return inserted.id;
}

void SidePanelStore::syncSessionSpreadsheetTab(const QString& sessionId,
                                               const std::optional<QString>& path) {
  syncTenant();
  const PanelOwner owner = PanelOwner::session(sessionId);
  const std::optional<QString> key =
      path && !path->isEmpty() ? std::optional(QStringLiteral("excel:") + *path) : std::nullopt;
  const QList<SidePanelTab> tabs = states_.value(owner).tabs;
  for (const SidePanelTab& tab : tabs) {
    if (tab.kind != SidePanelKind::excel || tab.opener != SidePanelOpener::session) continue;
    if (key && sameNfcText(tab.key, *key)) continue;
    if (!canEvict_(tab)) continue;
    mutate(owner,
           [&](SidePanelState& state, SidePanelClock& clock) { state.remove(tab.id, clock); });
  }
  if (!key || states_.value(owner).tabWithKey(*key)) return;
  const SidePanelState::InsertResult inserted =
      mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
        return state.insert({*key, SidePanelKind::excel, *path, lastPathComponent(*path),
                             SidePanelOpener::session, std::nullopt, false, true},
                            clock, canEvict_);
      });
  logEvictions(owner, inserted.evicted);
}

void SidePanelStore::activate(const PanelOwner& owner, const QString& tabId) {
  if (!containerEnabled()) return;
  syncTenant();
  const std::optional<QString> previous = states_.value(owner).activeId;
  const bool activated = mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
    return state.activate(tabId, clock);
  });
  syncWebViewPool();
  // A tab that is not there was not activated, so the previous one is still active.
  if (!activated || (previous && sameNfcText(*previous, tabId))) return;
  if (previous) pageEvents_->sendPageEvent(*previous, QStringLiteral("deactivated"));
  pageEvents_->sendPageEvent(tabId, QStringLiteral("activated"));
}

void SidePanelStore::closeTab(const PanelOwner& owner, const QString& tabId,
                              std::function<void(bool closed)> done) {
  if (!containerEnabled()) {
    if (done) done(false);
    return;
  }
  syncTenant();
  const SidePanelState current = states_.value(owner);
  const SidePanelTab* tab = current.tab(tabId);
  if (tab && editors_->editorShowsTab(*tab)) {
    // The editor may ask to save; the tab goes only when it closed.
    const QPointer<SidePanelStore> self(this);
    editors_->closeThroughEditor(
        owner, tabId, [self, owner, tabId, done = std::move(done)](bool closed) {
          if (!self || !closed) {  // answers its caller when the store is gone
            if (done) done(false);
            return;
          }
          self->mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
            state.remove(tabId, clock);
          });
          self->syncWebViewPool();
          if (done) done(true);
        });
    return;
  }
  const std::optional<SidePanelTab> removed = mutate(
      owner,
      [&](SidePanelState& state, SidePanelClock& clock) { return state.remove(tabId, clock); });
  if (removed) {
    storeLog(QStringLiteral("关 tab ") + owner.key() + u' ' + removed->id + u'(' +
             SidePanelKinds::rawValue(removed->kind) + u')');
    if (removed->kind == SidePanelKind::file) surroundings_->unzoomPreview();
  }
  syncWebViewPool();
  if (done) done(removed.has_value());
}

void SidePanelStore::closeFileTab(const std::optional<QString>& path) {
  if (!containerEnabled()) return;
  syncTenant();
  const std::optional<PanelOwner> owner = currentOwner();
  if (!owner) return;
  const SidePanelState current = states_.value(*owner);
  QString key;
  if (path) {
    key = QStringLiteral("file:") + standardizedFilePath(*path);
  } else {
    const SidePanelTab* active = current.activeTab();
    if (!active || active->kind != SidePanelKind::file) return;
    key = active->key;
  }
  if (const SidePanelTab* tab = current.tabWithKey(key)) closeTab(*owner, tab->id);
}

void SidePanelStore::closeReportTab(const std::optional<PanelOwner>& owner) {
  if (!containerEnabled()) return;
  syncTenant();
  std::optional<QString> sessionId;
  if (owner) {
    if (owner->kind() != PanelOwner::Kind::session) return;
    sessionId = owner->id();
  } else {
    sessionId = nonEmpty(environment_.currentSessionId);
  }
  if (!sessionId) return;
  const PanelOwner session = PanelOwner::session(*sessionId);
  if (const std::optional<SidePanelTab> removed =
          closeTabWithKey(session, QStringLiteral("report:") + *sessionId))
    storeLog(QStringLiteral("关报告 ") + session.key() + QStringLiteral(" tab=") + removed->id);
  syncWebViewPool();
}

std::optional<SidePanelTab> SidePanelStore::closeTabWithKey(const PanelOwner& owner,
                                                            const QString& key) {
  return mutate(owner,
                [&](SidePanelState& state, SidePanelClock& clock) -> std::optional<SidePanelTab> {
                  const SidePanelTab* tab = state.tabWithKey(key);
                  if (!tab) return std::nullopt;
                  return state.remove(QString(tab->id), clock);
                });
}

void SidePanelStore::recordNavigation(const PanelOwner& owner, const QString& tabId,
                                      const QUrl& url) {
  if (!containerEnabled()) return;
  syncTenant();
  if (!pool_->pooledWebView(tabId)) return;
  pool_->setLastLoadedURL(tabId, url);
  const QString address = url.toString(QUrl::FullyEncoded);
  const SidePanelTab* tab = states_.value(owner).tab(tabId);
  if (!tab || tab->url == address) return;
  mutate(owner, [&](SidePanelState& state, SidePanelClock&) { state.setURL(tabId, address); });
  storeLog(QStringLiteral("tab ") + tabId + QStringLiteral(" 页面自己跳到 ") +
           redactURLForLog(url) + QStringLiteral("，持久化 url 跟上"));
}

void SidePanelStore::setAIOperating(const PanelOwner& owner, const QString& tabId, bool operating) {
  VELTO_EXPECT_MAIN_THREAD();
  syncTenant();
  const auto found = states_.find(owner);
  if (found == states_.end()) return;
  for (SidePanelTab& tab : found->tabs) {
    if (!sameNfcText(tab.id, tabId)) continue;
    if (tab.aiOperating == operating) return;
    Q_EMIT changed();
    tab.aiOperating = operating;
    return;
  }
}

std::optional<QString> SidePanelStore::visibleFilePath() {
  if (!containerEnabled()) return std::nullopt;
  syncTenant();
  const std::optional<PanelOwner> owner = currentOwner();
  if (!owner) return std::nullopt;
  const auto found = states_.constFind(*owner);
  if (found == states_.constEnd() || !found->visible) return std::nullopt;
  const SidePanelTab* active = found->activeTab();
  if (!active || active->kind != SidePanelKind::file) return std::nullopt;
  return active->url;
}

std::optional<QString> SidePanelStore::activeFilePath(const PanelOwner& owner) {
  syncTenant();
  const auto found = states_.constFind(owner);
  if (found == states_.constEnd()) return std::nullopt;
  const SidePanelTab* active = found->activeTab();
  if (!active || active->kind != SidePanelKind::file) return std::nullopt;
  return active->url;
}

bool SidePanelStore::hasVisibleActiveTab() {
  if (!containerEnabled()) return false;
  syncTenant();
  const std::optional<PanelOwner> owner = currentOwner();
  if (!owner) return false;
  const auto found = states_.constFind(*owner);
  return found != states_.constEnd() && found->visible && found->activeTab();
}

bool SidePanelStore::isShowingFile(const QString& path) {
  if (!containerEnabled()) return false;
  syncTenant();
  const std::optional<PanelOwner> owner = currentOwner();
  if (!owner) return false;
  const auto found = states_.constFind(*owner);
  if (found == states_.constEnd() || !found->visible) return false;
  const SidePanelTab* active = found->activeTab();
  return active && sameNfcText(active->key, QStringLiteral("file:") + standardizedFilePath(path));
}

bool SidePanelStore::keepsWebViewLoaded(const PanelOwner& owner, const QString& tabId) {
  if (!containerEnabled()) return false;
  syncTenant();
  const auto found = states_.constFind(owner);
  if (found == states_.constEnd()) return false;
  const SidePanelTab* tab = found->tab(tabId);
  if (!tab) return false;
  if (found->activeId && sameNfcText(*found->activeId, tab->id)) return true;
  return webViewKeepSet(states_, owner, kKeepLimit).contains(tab->id);
}

QString SidePanelStore::nextWebKey(const PanelOwner& owner) {
  syncTenant();
  const QString prefix = QStringLiteral("web:");
  quint64 largest = 0;
  for (const SidePanelTab& tab : states_.value(owner).tabs) {
    if (!tab.key.startsWith(prefix)) continue;
    const QString rest = tab.key.mid(prefix.size());
    if (rest.isEmpty() ||
        !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      continue;
    bool ok = false;
    const quint64 number = rest.toULongLong(&ok);
    if (ok) largest = std::max(largest, number);
  }
  return prefix + QString::number(largest + 1);
}
