#include "office/workspace/OfficeWorkspace.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeFiles.h"
#include "office/OfficePrivateClipboard.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "office/workspace/OfficeFileWorkspaceWindow.h"
#include "office/workspace/OfficePanels.h"
#include "ui/ThemeManager.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/SidePanelKind.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <QUuid>
#include <algorithm>

namespace {

const QString kBusy = QStringLiteral("正在打开文件，请完成后重试");
const QString kAccountChanged = QStringLiteral("账号或企业已变化，请重新打开文件");
const QString kWindowGone = QStringLiteral("原文档窗口已关闭");

OfficeOutcome<OfficeDone> fail(const QString& message) {
  return OfficeError{message};
}

bool windowGone(const QPointer<OfficeFileWorkspaceWindow>& window) {
  return !window || !window->isVisible() || window->closing() || window->closeAllowed();
}

QString fileName(const QString& path) {
  return QFileInfo(path).fileName();
}

void raise(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

struct OfficeWorkspace::Opening {
  OpenRequest request;
  bool hadTarget = false;
  QString path;
  OwnerStamp owner;
  Done done;
};

OfficeWorkspace::OfficeWorkspace(Parts parts, QObject* parent)
    : QObject(parent),
      config_(parts.config),
      settings_(parts.settings),
      io_(parts.io),
      dialogs_(parts.dialogs),
      panels_(parts.panels),
      store_(parts.store),
      storeAlive_(&parts.store),
      theme_(parts.theme),
      profile_(parts.profile),
      clipboard_(std::move(parts.clipboard)),
      base_(parts.base),
      conversion_(parts.conversion),
      applyHeaders_(std::move(parts.applyHeaders)),
      self_(static_cast<OfficeEditorWorkspace*>(this), [](OfficeEditorWorkspace*) {}) {
  // Tabs of open documents survive the panel's tab limit, whichever account's editor holds them.
  store_.setCanEvict([this](const SidePanelTab& tab) {
    const QString path = OfficeFiles::canonicalPath(tab.url);
    return std::none_of(entries_.cbegin(), entries_.cend(), [&](const Entry& entry) {
      return entry.editor && !entry.editor->closed() && entry.editor->path() == path;
    });
  });
  // The store announces a change before making it: look once it is made.
  connect(&store_, &SidePanelStore::changed, this,
          [this] { QTimer::singleShot(0, this, [this] { dropEditorsOfClosedTabs(); }); });
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    for (OfficeEditor* editor : openEditors()) editor->applyTheme([](OfficeOutcome<OfficeDone>) {});
  });
}

OfficeWorkspace::~OfficeWorkspace() {
  if (storeAlive_) store_.setCanEvict({});
  // The editors' teardown reaches back here: end them while this object is whole.
  for (const QPointer<OfficeFileWorkspaceWindow>& window : std::as_const(windows_)) delete window;
  const QList<Entry> entries = entries_;
  for (const Entry& entry : entries) delete entry.editor;
  for (const Entry& entry : entries) delete entry.chat;
}

// --- the registry -------------------------------------------------------------------------

OfficeWorkspace::Entry* OfficeWorkspace::entryOf(const OfficeEditor* editor) {
  for (Entry& entry : entries_)
    if (editor && entry.editor == editor) return &entry;
  return nullptr;
}

const OfficeWorkspace::Entry* OfficeWorkspace::entryOf(const OfficeEditor* editor) const {
  return const_cast<OfficeWorkspace*>(this)->entryOf(editor);
}

QList<OfficeEditor*> OfficeWorkspace::openEditors() const {
  QList<OfficeEditor*> open;
  for (const Entry& entry : entries_)
    if (entry.editor && !entry.editor->closed()) open << entry.editor;
  return open;
}

std::optional<OfficeWorkspace::Place> OfficeWorkspace::placeOf(const OfficeEditor* editor) const {
  const Entry* entry = entryOf(editor);
  if (!entry) return std::nullopt;
  return entry->place;
}

OfficeEditor* OfficeWorkspace::editorOfTab(const PanelOwner& owner, const QString& tabId) const {
  for (const Entry& entry : entries_)
    if (entry.editor && !entry.editor->closed() && entry.place.owner == owner &&
        entry.place.tabId == tabId)
      return entry.editor;
  return nullptr;
}

OfficeEditor* OfficeWorkspace::openEditorOf(const QString& resolvedPath) const {
  for (const Entry& entry : entries_)
    if (entry.editor && !entry.editor->closed() && entry.editor->isCurrentAccount() &&
        entry.editor->path() == resolvedPath)
      return entry.editor;
  return nullptr;
}

void OfficeWorkspace::warmPages(const QStringList& kinds) {
  QWebEngineProfile* profile = profile_ ? profile_() : nullptr;
  if (!profile) return;
  if (!pages_)
    pages_ = new OfficeEditorPages(profile, base_, OfficeEditorPages::kRefillDelay, this);
  if (!config_.ownsWork(pagesOwner_)) pages_->clear();
  pagesOwner_ = config_.ownerStamp();
  pages_->warm(kinds);
}

OfficeEditor* OfficeWorkspace::editorFor(const QString& path, const PanelOwner& owner,
                                         const std::optional<QString>& tabId) {
  const QString resolved = OfficeFiles::canonicalPath(path);
  if (OfficeEditor* open = openEditorOf(resolved)) return open;
  QWebEngineProfile* profile = profile_ ? profile_() : nullptr;
  // Spares made for an earlier account are not handed to this one; the first editor of a run
  // starts keeping spares for the kinds that open.
  if (pages_ && !config_.ownsWork(pagesOwner_)) pages_->clear();
  if (!pages_ && profile) warmPages({});
  auto* editor = new OfficeEditor(
      path,
      OfficeEditor::Parts{config_, settings_, io_, dialogs_, profile, self_, nullptr, base_,
                          nullptr, clipboard_, conversion_, applyHeaders_, pages_},
      this);
  entries_ << Entry{editor, Place{owner, tabId}, nullptr};
  connect(editor, &OfficeEditor::changed, this, [this, editor = QPointer<OfficeEditor>(editor)] {
    if (editor) scheduleTitleSync(editor);
  });
  return editor;
}

std::optional<QString> OfficeWorkspace::tabIdFor(const PanelOwner& owner, const QString& path) {
  store_.syncTenant();
  const auto state = store_.states().constFind(owner);
  if (state == store_.states().constEnd()) return std::nullopt;
  const SidePanelTab* tab = state->tabWithKey(QStringLiteral("file:") + path);
  return tab ? std::optional<QString>(tab->id) : std::nullopt;
}

// Editors of the signed-in account whose side-panel tab went without them (the tab closed
// outside the editor) end with it; the page keeps its recovery draft.
void OfficeWorkspace::dropEditorsOfClosedTabs() {
  if (store_.boundTenant() != store_.currentTenant()) return;
  QList<QPointer<OfficeEditor>> orphans;
  for (const Entry& entry : std::as_const(entries_)) {
    if (!entry.editor || entry.editor->closed() || !entry.editor->isCurrentAccount() ||
        !entry.place.tabId || windowOf(entry.editor))
      continue;
    const auto state = store_.states().constFind(entry.place.owner);
    if (state == store_.states().constEnd() || !state->tab(*entry.place.tabId))
      orphans << entry.editor;
  }
  for (const QPointer<OfficeEditor>& editor : orphans)
    if (editor) editor->teardown();
}

// --- opening ------------------------------------------------------------------------------

void OfficeWorkspace::open(OpenRequest request, Done done) {
  if (!store_.containerEnabled() || !neighbours_->isAuthenticated())
    return done(fail(QStringLiteral("请登录后在聊天文件侧栏打开")));
  if (!profile_ || !profile_()) return done(fail(QStringLiteral("文档编辑器还不可用")));
  const OfficeOutcome<QString> normalized = normalizedOfficePath(request.path);
  if (!normalized.isOk()) return done(normalized.error());
  const QString path = normalized.value();
  const OwnerStamp startOwner = config_.ownerStamp();
  // No sandbox grants on this desktop: the remembered grant of a file is its plain path.
  if (request.granted)
    settings_.setValue(QStringLiteral("office.bookmark.") +
                           officeFileBaseKey(path, officeScopedDefaults(settings_, config_)),
                       path);

  if (OfficeEditor* open = openEditorOf(path)) return reuse(open, request, std::move(done));
  if (opening_) return done(fail(kBusy));
  opening_ = true;
  auto opening = std::make_shared<Opening>(
      Opening{request, !request.targetWindow.isNull(), path, startOwner, std::move(done)});
  // One read on the file worker checks size, kind and contents before anything is placed.
  io_.read(path, guarded(this, [this, opening](OfficeOutcome<OfficeSnapshot> read) {
             if (!read.isOk()) return finishOpen(opening, read.error());
             placeOpened(opening);
           }));
}

void OfficeWorkspace::finishOpen(std::shared_ptr<Opening> opening,
                                 OfficeOutcome<OfficeDone> outcome) {
  opening_ = false;
  opening->done(std::move(outcome));
}

void OfficeWorkspace::reuse(OfficeEditor* editor, const OpenRequest& request, Done done) {
  if (request.targetWindow) {
    if (windowGone(request.targetWindow)) return done(fail(kWindowGone));
    moveIntoWindow(editor, request.targetWindow);
    return done(OfficeDone{});
  }
  if (OfficeFileWorkspaceWindow* window = windowOf(editor)) {
    window->model().setActive(editor);
    raise(window);
    return done(OfficeDone{});
  }
  if (request.standalone) {
    openInIndependentWindow(editor);
    return done(OfficeDone{});
  }
  const Place place = entryOf(editor)->place;
  if (place.owner.kind() == PanelOwner::Kind::session)
    neighbours_->switchToSession(place.owner.id());
  if (place.tabId) store_.activate(place.owner, *place.tabId);
  neighbours_->openMainWindow();
  done(OfficeDone{});
}

void OfficeWorkspace::placeOpened(std::shared_ptr<Opening> opening) {
  const QString& path = opening->path;
  const OpenRequest& request = opening->request;
  const OfficeScope scoped = officeScopedDefaults(settings_, config_);

  if (request.standalone) {
    if (opening->hadTarget && windowGone(request.targetWindow))
      return finishOpen(opening, fail(QStringLiteral("文件已保存，原文档窗口已关闭")));
    if (!config_.ownsWork(opening->owner)) return finishOpen(opening, fail(kAccountChanged));
    const QString baseKey = officeFileBaseKey(path, scoped);
    const PanelOwner owner = PanelOwner::document(baseKey);
    const SidePanelState::InsertResult inserted =
        store_.mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
          return state.insert({QStringLiteral("file:") + path, SidePanelKind::file, path,
                               fileName(path), SidePanelOpener::user, std::nullopt, false, true},
                              clock, store_.canEvict());
        });
    if (!inserted.evicted.isEmpty()) {
      QStringList names;
      for (const SidePanelTab& tab : inserted.evicted)
        names << tab.id + u'(' + SidePanelKinds::rawValue(tab.kind) + u')';
      AppLogger::shared().log(QStringLiteral("SidePanel"),
                              QStringLiteral("d:") + baseKey + QStringLiteral(" 满 ") +
                                  QString::number(SidePanelState::kTabLimit) +
                                  QStringLiteral(" 个，淘汰 ") + names.join(u','),
                              AppLogger::Level::info);
    }
    OfficeEditor* editor = editorFor(path, owner, inserted.id);
    recordRecent(path);
    if (request.targetWindow)
      moveIntoWindow(editor, request.targetWindow);
    else
      openInIndependentWindow(editor);
    return finishOpen(opening, OfficeDone{});
  }

  if (request.panelOwner) {
    if (!config_.ownsWork(opening->owner)) return finishOpen(opening, fail(kAccountChanged));
    const PanelOwner owner = *request.panelOwner;
    store_.openFileTab(path, owner);
    editorFor(path, owner, tabIdFor(owner, path));
    if (owner.kind() == PanelOwner::Kind::session)
      OfficeRecentFiles::rememberFileTask(scoped, path, owner.id());
    recordRecent(path);
    return finishOpen(opening, OfficeDone{});
  }

  // The chat side panel: the file's last live task, the current session, else a new one.
  for (const QString& task : OfficeRecentFiles::fileTasks(scoped, path))
    if (neighbours_->hasConversation(task)) return placeInSession(opening, task);
  if (const std::optional<QString> current = neighbours_->currentSessionId())
    return placeInSession(opening, *current);
  neighbours_->createConversation(guarded(this, [this, opening](std::optional<QString> session) {
    if (!session)
      return finishOpen(opening, fail(QStringLiteral("未能建立文件聊天，请检查登录或网络")));
    placeInSession(opening, *session);
  }));
}

void OfficeWorkspace::placeInSession(std::shared_ptr<Opening> opening, const QString& sessionId) {
  if (!config_.ownsWork(opening->owner)) return finishOpen(opening, fail(kAccountChanged));
  const QString& path = opening->path;
  const PanelOwner owner = PanelOwner::session(sessionId);
  neighbours_->closeAllCenters();
  neighbours_->switchToSession(sessionId);
  store_.openFileTab(path, owner);
  OfficeRecentFiles::rememberFileTask(officeScopedDefaults(settings_, config_), path, sessionId);
  recordRecent(path);
  editorFor(path, owner, tabIdFor(owner, path));
  neighbours_->openMainWindow();
  finishOpen(opening, OfficeDone{});
}

OfficeFileWorkspaceWindow* OfficeWorkspace::keyOrLastWorkspaceWindow() const {
  if (auto* key = qobject_cast<OfficeFileWorkspaceWindow*>(QApplication::activeWindow()))
    return key;
  return lastWorkspaceWindow_;
}

void OfficeWorkspace::showOpenPanel(bool intoWorkspace, bool standalone) {
  const QPointer<OfficeFileWorkspaceWindow> target =
      intoWorkspace ? keyOrLastWorkspaceWindow() : nullptr;
  const QStringList files = panels_.chooseFiles(target ? target.data() : nullptr);
  // One file after another: the next starts when the previous one ended.
  auto queue = std::make_shared<QStringList>(files);
  auto next = std::make_shared<std::function<void()>>();
  const QPointer<OfficeWorkspace> self(this);
  *next = [self, queue, next, target, intoWorkspace, standalone, hadTarget = !target.isNull()] {
    if (!self || queue->isEmpty()) {
      *next = nullptr;  // ends the cycle of the step holding itself
      return;
    }
    const QString path = queue->takeFirst();
    if (intoWorkspace && hadTarget && (!target || !target->isVisible())) {
      self->neighbours_->toast(kWindowGone);
      return (*next)();
    }
    self->open(OpenRequest{path, intoWorkspace || standalone, target, std::nullopt, true},
               [self, next](OfficeOutcome<OfficeDone> outcome) {
                 // The next step runs even once the workspace is gone: it ends the cycle.
                 if (self && !outcome.isOk()) self->neighbours_->toast(outcome.error().message);
                 (*next)();
               });
  };
  (*next)();
}

void OfficeWorkspace::openFromWindow(OfficeFileWorkspaceWindow* window, const QString& path,
                                     bool requireVisible) {
  if (requireVisible && window && !window->isVisible()) {
    neighbours_->toast(kWindowGone);
    return;
  }
  open(OpenRequest{path, true, window, std::nullopt, false},
       guarded(this, [this](OfficeOutcome<OfficeDone> outcome) {
         if (!outcome.isOk()) neighbours_->toast(outcome.error().message);
       }));
}

void OfficeWorkspace::openRecentFile(const QString& path, bool intoWorkspace) {
  openFromWindow(intoWorkspace ? keyOrLastWorkspaceWindow() : nullptr, path, intoWorkspace);
}

// --- what the editors ask -------------------------------------------------------------------

bool OfficeWorkspace::isDarkMode() const {
  return theme_.isDarkMode();
}

bool OfficeWorkspace::isOpenInAnotherEditor(const OfficeEditor& editor, const QString& path) const {
  const QString resolved = OfficeFiles::canonicalPath(path);
  for (const Entry& entry : entries_)
    if (entry.editor && entry.editor != &editor && !entry.editor->closed() &&
        entry.editor->path() == resolved)
      return true;
  return false;
}

void OfficeWorkspace::recordRecent(const QString& path) {
  OfficeRecentFiles::recordRecent(officeScopedDefaults(settings_, config_), path);
}

void OfficeWorkspace::editorMoved(OfficeEditor& editor, const QString& previousPath) {
  bindEditorConversation(&editor, previousPath);
}

void OfficeWorkspace::openFile(const QString& path, Done done) {
  // A copy the editor just wrote goes beside its source in the chat's side panel.
  open(OpenRequest{path, false, nullptr, std::nullopt, true}, std::move(done));
}

void OfficeWorkspace::forgetEditor(OfficeEditor& editor) {
  Entry* entry = entryOf(&editor);
  if (!entry) return;
  if (OfficeDocumentChat* chat = entry->chat) {
    entry->chat = nullptr;
    chat->dispose();
    chat->deleteLater();
  }
  if (OfficeFileWorkspaceWindow* window = windowOf(&editor)) {
    window->model().remove(&editor);
    closeEmptied(window);
  }
  entries_.removeIf([&](const Entry& other) { return other.editor == &editor || !other.editor; });
  editor.deleteLater();
  Q_EMIT placesChanged();
}

// --- titles ---------------------------------------------------------------------------------

void OfficeWorkspace::scheduleTitleSync(OfficeEditor* editor) {
  const QPointer<OfficeEditor> target(editor);
  QTimer::singleShot(0, this, [this, target] {
    if (target) syncEditorTitle(target);
  });
}

void OfficeWorkspace::syncEditorTitle(OfficeEditor* editor) {
  const Entry* entry = entryOf(editor);
  if (!entry || editor->closed()) return;
  if (const std::optional<QString> tabId = entry->place.tabId) {
    const QString path = editor->path();
    const QString title = editor->title().isEmpty() ? fileName(path) : editor->title();
    const auto state = store_.states().constFind(entry->place.owner);
    const SidePanelTab* tab = state == store_.states().constEnd() ? nullptr : state->tab(*tabId);
    // Only a real difference goes through the store, which persists every change.
    if (tab && (tab->url != path || tab->title != title))
      store_.mutate(entry->place.owner, [&](SidePanelState& panel, SidePanelClock&) {
        panel.retargetFile(*tabId, path, title);
      });
  }
  if (OfficeFileWorkspaceWindow* window = windowOf(editor)) {
    window->refreshTitle();
    Q_EMIT window->model().changed();
  }
}

// --- windows --------------------------------------------------------------------------------

OfficeFileWorkspaceWindow* OfficeWorkspace::windowOf(const OfficeEditor* editor) const {
  for (const QPointer<OfficeFileWorkspaceWindow>& window : windows_)
    if (window && !window->closeAllowed() && window->model().contains(editor)) return window;
  return nullptr;
}

OfficeFileWorkspaceWindow* OfficeWorkspace::makeWindow(bool isFileWorkspace) {
  auto* window = new OfficeFileWorkspaceWindow(*this, isFileWorkspace);
  windows_.removeIf([](const QPointer<OfficeFileWorkspaceWindow>& old) { return !old; });
  windows_ << window;
  return window;
}

void OfficeWorkspace::announce(OfficeEditor* editor) {
  if (editor) editor->sendHostState();
  Q_EMIT placesChanged();
}

void OfficeWorkspace::closeEmptied(OfficeFileWorkspaceWindow* window) {
  if (window && window->model().editors().isEmpty() && !window->closing()) window->closeNow();
}

void OfficeWorkspace::moveIntoWindow(OfficeEditor* editor, OfficeFileWorkspaceWindow* window) {
  if (!editor || editor->closed() || !editor->isCurrentAccount() || !window || window->closing() ||
      window->closeAllowed())
    return;
  OfficeFileWorkspaceWindow* old = windowOf(editor);
  if (old == window) {
    window->model().setActive(editor);
    raise(window);
    return;
  }
  if (old) old->model().remove(editor);
  window->model().add(editor);
  closeEmptied(old);
  raise(window);
  announce(editor);
}

void OfficeWorkspace::openInIndependentWindow(OfficeEditor* editor) {
  if (!editor || editor->closed() || !editor->isCurrentAccount()) return;
  OfficeFileWorkspaceWindow* window = windowOf(editor);
  if (window && !window->isFileWorkspace() && window->model().editors().size() == 1) {
    window->model().setActive(editor);
    raise(window);
    return;
  }
  moveIntoWindow(editor, makeWindow(false));
}

void OfficeWorkspace::zoomEditorWindow(OfficeEditor* editor) {
  if (!editor || editor->closed() || !editor->isCurrentAccount()) return;
  if (!windowOf(editor)) openInIndependentWindow(editor);
  OfficeFileWorkspaceWindow* window = windowOf(editor);
  if (!window) return;
  window->model().setActive(editor);
  raise(window);
  window->showMaximized();
}

void OfficeWorkspace::referenceCaptured(OfficeEditor& editor) {
  if (editor.closed() || !editor.isCurrentAccount()) return;
  // In a window the quote goes to its document chat; elsewhere to the main window's chat.
  if (windowOf(&editor)) return setDocumentChatVisible(&editor, false);
  attach(&editor, false, std::nullopt, [](OfficeOutcome<OfficeDone>) {});
}

void OfficeWorkspace::bringToFront(const QString& path, OfficeEditor* editor, Done done) {
  OfficeFileWorkspaceWindow* window = editor ? windowOf(editor) : nullptr;
  if (!window) return done(fail(QStringLiteral("文档窗口已关闭")));
  if (OfficeEditor* shown = openEditorOf(OfficeFiles::canonicalPath(path))) {
    if (windowOf(shown) != window) return done(fail(QStringLiteral("文件已在其他窗口打开")));
    window->model().setActive(shown);
    return done(OfficeDone{});
  }
  const QPointer<OfficeFileWorkspaceWindow> target(window);
  open(OpenRequest{path, true, window, std::nullopt, false},
       [target, done](OfficeOutcome<OfficeDone> opened) {
         if (opened.isOk() && target) raise(target);
         done(opened);
       });
}

void OfficeWorkspace::moveToWorkspace(OfficeEditor* editor) {
  if (!editor || editor->closed() || !editor->isCurrentAccount()) return;
  OfficeFileWorkspaceWindow* target = lastWorkspaceWindow_;
  if (!target) target = makeWindow(true);
  lastWorkspaceWindow_ = target;
  moveIntoWindow(editor, target);
}

void OfficeWorkspace::leaveWindow(OfficeEditor* editor) {
  if (OfficeFileWorkspaceWindow* window = windowOf(editor)) {
    window->model().remove(editor);
    closeEmptied(window);
  }
  announce(editor);
}

void OfficeWorkspace::returnToSidePanel(OfficeEditor* editor, Done done) {
  if (!editor || editor->closed() || !editor->isCurrentAccount())
    return done(fail(QStringLiteral("账号或文件已变化")));
  // A project's or a document's file first gets its chat task; attaching shows that session.
  if (entryOf(editor)->place.owner.kind() != PanelOwner::Kind::session) {
    const QPointer<OfficeWorkspace> self(this);
    const QPointer<OfficeEditor> target(editor);
    return attach(editor, false, std::nullopt,
                  [self, target, done = std::move(done)](OfficeOutcome<OfficeDone> attached) {
                    if (!attached.isOk()) return done(attached);
                    // Answers its caller when the workspace is gone.
                    if (self && target && !target->closed() && target->isCurrentAccount())
                      self->leaveWindow(target);
                    done(OfficeDone{});
                  });
  }
  const Place place = entryOf(editor)->place;
  leaveWindow(editor);
  neighbours_->switchToSession(place.owner.id());
  if (place.tabId) store_.activate(place.owner, *place.tabId);
  neighbours_->openMainWindow();
  done(OfficeDone{});
}

void OfficeWorkspace::closeInWorkspace(OfficeEditor* editor, std::function<void(bool)> done) {
  const Entry* entry = entryOf(editor);
  if (!entry || editor->closed()) return done(true);
  const Place place = entry->place;
  if (place.owner.kind() == PanelOwner::Kind::session) {
    // The editor goes back to its side panel with its edits; nothing is asked.
    leaveWindow(editor);
    return done(true);
  }
  const QPointer<OfficeWorkspace> self(this);
  editor->requestClose([self, place, done = std::move(done)](bool closed) {
    if (self && closed) self->removeTab(place);  // answers its caller when the workspace is gone
    done(closed);
  });
}

void OfficeWorkspace::removeTab(const Place& place) {
  if (!place.tabId) return;
  store_.mutate(place.owner, [&](SidePanelState& state, SidePanelClock& clock) {
    state.remove(*place.tabId, clock);
  });
}

void OfficeWorkspace::windowBecameKey(OfficeFileWorkspaceWindow* window) {
  if (window->isFileWorkspace()) lastWorkspaceWindow_ = window;
}

void OfficeWorkspace::windowClosed(OfficeFileWorkspaceWindow* window) {
  for (OfficeEditor* editor : window->model().editors()) {
    window->model().remove(editor);
    announce(editor);
  }
  if (lastWorkspaceWindow_ == window) lastWorkspaceWindow_ = nullptr;
}

void OfficeWorkspace::bringWindowToFront(OfficeEditor* editor) {
  if (OfficeFileWorkspaceWindow* window = windowOf(editor)) raise(window);
}

bool OfficeWorkspace::shouldMount(const OfficeEditor* editor, const QWidget* window,
                                  bool detached) const {
  if (!window || !editor || editor->closed()) return false;
  OfficeFileWorkspaceWindow* shown = windowOf(editor);
  if (!detached) return shown == nullptr;
  return shown == window && shown->model().active() == editor;
}

// --- document chats -------------------------------------------------------------------------

OfficeDocumentChat& OfficeWorkspace::documentChat(OfficeEditor* editor) {
  Entry* entry = entryOf(editor);
  Q_ASSERT(entry);
  if (!entry->chat) {
    EmbeddedWebHost* host = neighbours_->documentChatHost();
    entry->chat = new OfficeDocumentChat(*this, editor, host, this);
    if (host) host->setParent(entry->chat);
  }
  return *entry->chat;
}

void OfficeWorkspace::setDocumentChatVisible(OfficeEditor* editor, bool toggle) {
  if (!editor || editor->closed() || !editor->isCurrentAccount() || !windowOf(editor)) return;
  OfficeDocumentChat& chat = documentChat(editor);
  chat.setVisible(toggle ? !chat.visible() : true);
  if (chat.visible()) {
    OfficeFileWorkspaceWindow* window = windowOf(editor);
    // Room for the chat beside the page, within the screen.
    const int available = window->screen() ? window->screen()->availableGeometry().width() : 1000;
    const int wanted = std::min(std::max(window->width(), 1000), available);
    if (window->width() < wanted) window->resize(wanted, window->height());
  }
}

bool OfficeWorkspace::documentChatVisible(const OfficeEditor* editor) const {
  const Entry* entry = entryOf(editor);
  OfficeFileWorkspaceWindow* window = windowOf(editor);
  return entry && window && entry->chat && entry->chat->visible() &&
         window->model().active() == editor;
}

// --- closing and rechecking -----------------------------------------------------------------

void OfficeWorkspace::closeAllEditors(const std::optional<QString>& sessionId,
                                      std::function<void(bool)> done) {
  if (closingAll_) return done(false);
  if (opening_) {
    neighbours_->toast(QStringLiteral("正在打开文件，请完成后再操作"));
    return done(false);
  }
  closingAll_ = true;
  auto queue = std::make_shared<QList<QPointer<OfficeEditor>>>();
  for (const Entry& entry : std::as_const(entries_))
    if (entry.editor) *queue << entry.editor;
  closeNext(queue, sessionId, config_.ownerStamp(), std::move(done));
}

void OfficeWorkspace::closeNext(std::shared_ptr<QList<QPointer<OfficeEditor>>> queue,
                                std::optional<QString> sessionId, OwnerStamp startOwner,
                                std::function<void(bool)> done) {
  while (!queue->isEmpty()) {
    const QPointer<OfficeEditor> editor = queue->takeFirst();
    const Entry* entry = entryOf(editor);
    if (!editor || !entry || editor->closed()) continue;
    if (sessionId && entry->place.owner != PanelOwner::session(*sessionId)) continue;
    const Place place = entry->place;
    const QPointer<OfficeWorkspace> self(this);
    editor->requestClose(
        [self, queue, sessionId, startOwner, place, done = std::move(done)](bool closed) mutable {
          if (!self) return done(false);  // answers its caller when the workspace is gone
          if (closed) self->removeTab(place);
          if (!closed || !self->config_.ownsWork(startOwner)) {
            self->closingAll_ = false;
            return done(false);
          }
          self->closeNext(queue, sessionId, startOwner, std::move(done));
        });
    return;
  }
  if (clipboard_) clipboard_->clear();
  closingAll_ = false;
  done(true);
}

void OfficeWorkspace::closeAllForQuit(std::function<void()> done) {
  if (pages_) pages_->clear();
  QList<QPointer<OfficeEditor>> editors;
  for (const Entry& entry : std::as_const(entries_))
    if (entry.editor && !entry.editor->closed()) editors << entry.editor;
  if (editors.isEmpty()) return postToMain(this, std::move(done));
  // All at once: a page that does not answer holds no other one up.
  auto left = std::make_shared<qsizetype>(editors.size());
  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  const QPointer<OfficeWorkspace> self(this);
  for (const QPointer<OfficeEditor>& editor : std::as_const(editors)) {
    const Place place = entryOf(editor)->place;
    editor->closeForQuit([self, place, left, finish] {
      if (self) self->removeTab(place);
      if (--*left > 0) return;
      // The last one answers its caller even once the workspace is gone.
      if (self && self->clipboard_) self->clipboard_->clear();
      if (*finish) std::exchange(*finish, nullptr)();
    });
  }
}

void OfficeWorkspace::closeEditor(const PanelOwner& owner, const QString& tabId,
                                  std::function<void(bool)> done) {
  OfficeEditor* editor = editorOfTab(owner, tabId);
  if (!editor) return done(true);
  if (closingEditors_.contains(editor)) return done(false);
  closingEditors_.insert(editor);
  const QPointer<OfficeWorkspace> self(this);
  editor->requestClose([self, editor, done = std::move(done)](bool closed) {
    if (self) self->closingEditors_.remove(editor);
    done(closed);
  });
}

void OfficeWorkspace::recheckOpenEditors(const std::optional<QString>& sessionId,
                                         std::function<void()> done) {
  if (!sessionId || sessionId->isEmpty()) {
    if (done) done();
    return;
  }
  auto queue = std::make_shared<QList<QPointer<OfficeEditor>>>();
  for (const Entry& entry : std::as_const(entries_))
    if (entry.editor && !entry.editor->closed() && entry.editor->isCurrentAccount() &&
        (entry.place.owner == PanelOwner::session(*sessionId) ||
         (entry.chat && entry.chat->sessionId() == *sessionId)))
      *queue << entry.editor;
  // One editor after another; an outcome never stops the walk, nor an editor that goes before
  // it answers (its answer may be queued on the editor itself).
  auto next = std::make_shared<std::function<void()>>();
  *next = [queue, next, done] {
    while (!queue->isEmpty()) {
      const QPointer<OfficeEditor> editor = queue->takeFirst();
      if (!editor || editor->closed()) continue;
      const auto advanced = std::make_shared<bool>(false);
      const auto advance = [next, advanced] {
        if (!std::exchange(*advanced, true)) (*next)();
      };
      QObject::connect(editor, &QObject::destroyed, QCoreApplication::instance(), advance);
      editor->checkDiskChanges(true, advance);
      return;
    }
    if (done) done();
    *next = nullptr;
  };
  (*next)();
}
