// New documents: a blank package of the kind, written through the safe save where the user
// chose, with a fresh identity, then opened like any other file.
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeFiles.h"
#include "office/OfficeTemplates.h"
#include "office/workspace/OfficeFileWorkspaceWindow.h"
#include "office/workspace/OfficePanels.h"
#include "office/workspace/OfficeWorkspace.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QApplication>
#include <QFileInfo>

namespace {

bool shownByAnyEditor(const QList<OfficeEditor*>& editors, const QString& resolved) {
  return std::any_of(editors.begin(), editors.end(),
                     [&](const OfficeEditor* editor) { return editor->path() == resolved; });
}

}  // namespace

void OfficeWorkspace::create(const QString& kind, bool workspace, std::optional<PanelOwner> owner,
                             Done done) {
  if (!blankOfficeTemplates().contains(kind))
    return done(OfficeError{QStringLiteral("不支持的新建文件格式")});
  const OwnerStamp startOwner = config_.ownerStamp();
  QPointer<OfficeFileWorkspaceWindow> window;
  if (workspace) {
    window = qobject_cast<OfficeFileWorkspaceWindow*>(QApplication::activeWindow());
    if (!window) window = lastWorkspaceWindow_;
    if (!window) return done(OfficeError{QStringLiteral("原文档窗口已关闭")});
  } else if (!owner) {
    owner = store_.currentOwner();
  }
  QWidget* sheetOwner = window ? window.data() : QApplication::activeWindow();
  const std::optional<QString> chosen =
      panels_.chooseSaveTarget(sheetOwner, QStringLiteral("新建文件.") + kind, kind);
  if (!chosen) return done(OfficeDone{});

  if (!config_.ownsWork(startOwner) || !neighbours_->isAuthenticated())
    return done(OfficeError{QStringLiteral("账号或企业已变化，请重新打开文件")});
  if (QFileInfo(*chosen).suffix().toLower() != kind)
    return done(OfficeError{QStringLiteral("请保留 .") + kind + QStringLiteral(" 扩展名")});
  const QString target = OfficeFiles::canonicalPath(*chosen);
  // Any account's editor counts: its unsaved buffer would be overwritten on disk.
  QList<OfficeEditor*> all;
  for (const Entry& entry : std::as_const(entries_))
    if (entry.editor && !entry.editor->closed()) all << entry.editor;
  if (shownByAnyEditor(all, target))
    return done(OfficeError{
        QStringLiteral("该文件正在编辑，请选择其他文件名，避免覆盖未保存内容")});

  io_.run([target] { return currentOfficeFileDigest(target); },
          guarded(this, [this, kind, target, startOwner, window, owner, workspace,
                         done = std::move(done)](
                            OfficeOutcome<std::optional<QString>> digest) mutable {
            if (!digest.isOk()) return done(digest.error());
            QList<OfficeEditor*> open;
            for (const Entry& entry : std::as_const(entries_))
              if (entry.editor && !entry.editor->closed()) open << entry.editor;
            if (!config_.ownsWork(startOwner) || shownByAnyEditor(open, target))
              return done(OfficeError{QStringLiteral("账号或文件状态已变化，请重新选择文件")});
            OfficeSaveRequest request{target, blankOfficeTemplates().value(kind), digest.value(),
                                      false, true};
            io_.save(std::move(request),
                     guarded(this, [this, target, startOwner, window, owner, workspace,
                                    hadWindow = !window.isNull(),
                                    done = std::move(done)](OfficeOutcome<QString> saved) mutable {
                       if (!saved.isOk()) return done(saved.error());
                       createdAt(target, startOwner, window, hadWindow, owner, workspace,
                                 std::move(done));
                     }));
          }));
}

void OfficeWorkspace::createdAt(const QString& target, const OwnerStamp& startOwner,
                                QPointer<OfficeFileWorkspaceWindow> window, bool hadWindow,
                                std::optional<PanelOwner> owner, bool workspace, Done done) {
  if (!config_.ownsWork(startOwner))
    return done(OfficeError{QStringLiteral("文件已保存，账号已变化，请重新打开")});
  const OfficeScope scoped = officeScopedDefaults(settings_, config_);
  // A new file at an old path starts without the old file's identity, chat and tasks.
  renewOfficeFileIncarnation(target, scoped);
  OfficeRecentFiles::forgetFileTasks(scoped, target);
  if (hadWindow && (!window || !window->isVisible()))
    return done(OfficeError{QStringLiteral("文件已保存，原文档窗口已关闭，请从最近文件打开")});
  recordRecent(target);
  open(OpenRequest{target, workspace, window, owner, true}, std::move(done));
}
