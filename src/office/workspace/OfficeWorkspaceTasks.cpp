// Chat tasks of a file: which chat session an open document is discussed in, and how the
// document's tab, references and remembered tasks follow when that changes or the file moves.
#include "office/workspace/OfficeWorkspace.h"

#include "office/OfficeAccountStore.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QFileInfo>

void OfficeWorkspace::attach(OfficeEditor* editor, bool newTask,
                             const std::optional<QString>& history, Done done) {
  const Entry* entry = entryOf(editor);
  if (!entry || !editor->isCurrentAccount() || editor->closed() || !neighbours_->isAuthenticated())
    return done(OfficeError{QStringLiteral("请先登录或重新打开文件")});
  const OfficeScope scoped = officeScopedDefaults(settings_, config_);
  if (history) {
    if (!OfficeRecentFiles::fileTasks(scoped, editor->path()).contains(*history))
      return done(OfficeError{QStringLiteral("此历史任务不属于当前文件")});
    editor->clearReferences();
    return attachTo(editor, *history, std::move(done));
  }
  if (!newTask && entry->place.owner.kind() == PanelOwner::Kind::session)
    return attachTo(editor, entry->place.owner.id(), std::move(done));
  if (newTask) editor->clearReferences();
  const QString failed = QStringLiteral("未能建立文件任务，或身份已变化");
  const QPointer<OfficeWorkspace> self(this);
  const QPointer<OfficeEditor> target(editor);
  neighbours_->createConversation(
      [self, target, failed, done = std::move(done)](std::optional<QString> session) {
        // Answers its caller when the workspace is gone.
        if (!self || !session || !target || target->closed() || !target->isCurrentAccount())
          return done(OfficeError{failed});
        Entry* entry = self->entryOf(target);
        if (!entry) return done(OfficeError{failed});
        entry->ownsConversationTitle = true;
        self->neighbours_->renameConversation(*session, QFileInfo(target->path()).fileName());
        self->attachTo(target, *session, std::move(done));
      });
}

void OfficeWorkspace::attachTo(OfficeEditor* editor, const QString& task, Done done) {
  Entry* entry = entryOf(editor);
  if (!entry) return done(OfficeError{QStringLiteral("请先登录或重新打开文件")});
  const PanelOwner session = PanelOwner::session(task);
  const QString key = QStringLiteral("file:") + editor->path();
  if (entry->place.owner != session) {
    // Quotes taken in another chat do not travel; a document window's do.
    if (entry->place.owner.kind() != PanelOwner::Kind::document) editor->clearReferences();
    store_.syncTenant();
    std::optional<SidePanelTab> moved;
    if (entry->place.tabId) {
      const SidePanelState old = store_.states().value(entry->place.owner);
      if (const SidePanelTab* tab = old.tab(*entry->place.tabId)) moved = *tab;
    }
    if (moved) {
      store_.mutate(entry->place.owner, [&](SidePanelState& state, SidePanelClock& clock) {
        state.remove(moved->id, clock);
      });
      store_.mutate(session, [&](SidePanelState& state, SidePanelClock& clock) {
        state.replaceFileTabs(editor->path(), *moved, clock);
      });
    }
    entry = entryOf(editor);
    if (!entry) return done(OfficeError{QStringLiteral("请先登录或重新打开文件")});
    entry->place.owner = session;
    store_.syncTenant();
    const auto state = store_.states().constFind(session);
    const SidePanelTab* tab =
        state == store_.states().constEnd() ? nullptr : state->tabWithKey(key);
    entry->place.tabId = tab ? std::optional<QString>(tab->id) : std::nullopt;
  }
  OfficeRecentFiles::rememberFileTask(officeScopedDefaults(settings_, config_), editor->path(),
                                      task);
  neighbours_->switchToSession(task);
  neighbours_->closeAllCenters();
  if (entry->place.tabId) store_.activate(entry->place.owner, *entry->place.tabId);
  neighbours_->openMainWindow();
  Q_EMIT placesChanged();
  done(OfficeDone{});
}

void OfficeWorkspace::bindEditorConversation(OfficeEditor* editor, const QString& oldPath) {
  Entry* entry = entryOf(editor);
  if (!entry) return;
  const OfficeScope scoped = officeScopedDefaults(settings_, config_);
  if (entry->chat && entry->chat->sessionId())
    setOfficeDocumentChatSession(editor->path(), entry->chat->sessionId(), scoped);
  OfficeRecentFiles::moveFileTasks(scoped, oldPath, editor->path());
  if (entry->ownsConversationTitle && entry->place.owner.kind() == PanelOwner::Kind::session)
    neighbours_->renameConversation(entry->place.owner.id(), QFileInfo(editor->path()).fileName());
  syncEditorTitle(editor);
}
