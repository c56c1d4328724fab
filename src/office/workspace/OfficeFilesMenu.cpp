#include "office/workspace/OfficeFilesMenu.h"

#include "office/OfficeAccountStore.h"
#include "office/workspace/OfficeWorkspace.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QFileInfo>
#include <QMenu>

namespace {

struct NewKind {
  const char* kind;
  const char* label;
};
constexpr NewKind kNewKinds[] = {
    {"docx", "新建 Word 文档"}, {"xlsx", "新建 Excel 表格"}, {"pptx", "新建 PPT 演示文稿"}};

}  // namespace

OfficeFilesMenu::OfficeFilesMenu(OfficeWorkspace& workspace, bool workspaceWindow,
                                 std::optional<PanelOwner> owner, QWidget* parent)
    : QToolButton(parent), workspace_(workspace), workspaceWindow_(workspaceWindow),
      owner_(std::move(owner)) {
  setObjectName(QStringLiteral("OfficeFilesMenu"));
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolTip(QStringLiteral("打开、新建和最近文件"));
  setAccessibleName(QStringLiteral("打开、新建和最近文件"));
  const auto paintIcon = [this] {
    setIcon(Icons::icon(QStringLiteral("doc.badge.plus"),
                        workspace_.theme().currentTheme().textSecondary, 18));
  };
  paintIcon();
  connect(&workspace_.theme(), &ThemeManager::themeChanged, this, paintIcon);
  setMenu(new QMenu(this));
  connect(menu(), &QMenu::aboutToShow, this, [this] { buildMenu(); });
}

QMenu* OfficeFilesMenu::buildMenu() {
  QMenu* list = menu();
  list->clear();
  const bool intoWorkspace = workspaceWindow_;
  list->addAction(QStringLiteral("打开文件…"), this,
                  [this, intoWorkspace] { workspace_.showOpenPanel(intoWorkspace, false); });
  list->addAction(QStringLiteral("在独立窗口打开…"), this,
                  [this] { workspace_.showOpenPanel(false, true); });
  for (const NewKind& entry : kNewKinds) {
    const QString kind = QString::fromLatin1(entry.kind);
    list->addAction(QString::fromUtf8(entry.label), this, [this, kind, intoWorkspace] {
      const QPointer<OfficeWorkspace> workspace(&workspace_);
      workspace_.create(kind, intoWorkspace, owner_, [workspace](OfficeOutcome<OfficeDone> done) {
        if (workspace && !done.isOk()) workspace->neighbours()->toast(done.error().message);
      });
    });
  }
  list->addSeparator();
  const QStringList recent = OfficeRecentFiles::recentFiles(
      officeScopedDefaults(workspace_.settings(), workspace_.config()));
  for (const QString& path : recent)
    list->addAction(QFileInfo(path).fileName(), this, [this, path, intoWorkspace] {
      workspace_.openRecentFile(path, intoWorkspace);
    })->setToolTip(path);
  return list;
}

QStringList OfficeFilesMenu::entries() const {
  QStringList names;
  for (const QAction* action : const_cast<OfficeFilesMenu*>(this)->buildMenu()->actions())
    names << (action->isSeparator() ? QString() : action->text());
  return names;
}
