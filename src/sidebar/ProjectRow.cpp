#include "sidebar/ProjectRow.h"

#include "chat/sessions/ContainerService.h"
#include "sidebar/NewProjectForm.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/KitSheet.h"
#include "ui/KitText.h"
#include "ui/KitTextField.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

ProjectRow::ProjectRow(const ProjectContainer& project, bool isActive, ContainerService& containers,
                       AppState& state, ThemeManager& theme, QWidget* parent)
    : SidebarItemRow(isActive, theme, parent),
      project_(project),
      containers_(containers),
      state_(state) {
  setMinimumHeight(36);
}

QString ProjectRow::countText() const {
  if (isHovering() || project_.sessionCount < 1) return {};
  return QString::number(project_.sessionCount);
}

QSize ProjectRow::sizeHint() const {
  return {240, 36};
}

QRectF ProjectRow::nameBox() const {
  qreal right = isHovering() ? newSessionButtonRect().left() - 4 : width() - 16;
  if (const QString count = countText(); !count.isEmpty())
    right -= QFontMetrics(appFont(11, QFont::Medium), this).horizontalAdvance(count) + 4;
  return QRectF(44, 0, std::max<qreal>(right - 44, 0), height());
}

QString ProjectRow::shownName() const {
  return QFontMetrics(appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal), this)
      .elidedText(project_.name, Qt::ElideRight, int(nameBox().width()));
}

QLineEdit* ProjectRow::renameField() const {
  return renameField_ ? renameField_->lineEdit() : nullptr;
}

KitButton* ProjectRow::renameSaveButton() const {
  return renameSave_;
}

KitMenu* ProjectRow::makeContextMenu(QWidget* parent) {
  auto* menu = new KitMenu(parent);
  menu->addAction(QStringLiteral("在此项目新建会话"), this, &ProjectRow::newSessionRequested);
  menu->addAction(QStringLiteral("打开文件夹"), this, &ProjectRow::openFolder);
  menu->addSeparator();
  menu->addAction(QStringLiteral("重命名…"), this, [this] { startRename(); });
  menu->addAction(QStringLiteral("删除项目"), this, [this] { requestDelete(); });
  return menu;
}

void ProjectRow::openFolder() {
  const QString folder = project_.folderPath.value_or(QString());
  if (!folder.isEmpty()) FolderPathSheet::openOrShow(folder, this);
}

QDialog* ProjectRow::startRename() {
  if (renameSheet_) renameSheet_->close();
  auto* sheet = new KitSheet(QString(), {.width = 360, .padding = 20, .spacing = 16}, window());
  sheet->setObjectName(QStringLiteral("ProjectRenameSheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QVBoxLayout* column = sheet->column();
  column->addWidget(kitLabel(QStringLiteral("重命名项目"),
                             kitFont(KitTextStyle::title3, QFont::DemiBold), {}, sheet));
  auto* field = new KitTextField(QStringLiteral("项目名"), sheet);
  field->setText(project_.name);
  field->setPlaceholderText(QStringLiteral("项目名"));
  column->addWidget(field);
  KitButton* save = sheet->addButtons(QStringLiteral("保存"), QStringLiteral("取消"));
  const auto refresh = [field, save] {
    save->setEnabled(!NewProjectForm::trimBlanks(field->text()).isEmpty());
  };
  connect(field, &KitTextField::textChanged, save, refresh);
  refresh();
  connect(save, &KitButton::clicked, this, &ProjectRow::saveRename);
  renameSheet_ = sheet;
  renameField_ = field;
  renameSave_ = save;
  sheet->open();
  return sheet;
}

void ProjectRow::saveRename() {
  if (!renameField_) return;
  const QString trimmed = NewProjectForm::trimBlanks(renameField_->text());
  if (!trimmed.isEmpty()) containers_.renameProject(project_.id, trimmed);
  if (renameSheet_) renameSheet_->close();
}

KitConfirmSheet* ProjectRow::requestDelete() {
  if (deleteBox_) return deleteBox_;
  const KitConfirmSheet::Texts texts{
      QStringLiteral("删除项目「") + project_.name + QStringLiteral("」？"),
      QStringLiteral("项目下的会话会保留，变为普通会话；绑定的本机文件夹不会被删除。"),
      QStringLiteral("删除"), QStringLiteral("取消"), true};
  deleteBox_ = KitConfirmSheet::ask(this, texts, [self = QPointer<ProjectRow>(this)](bool yes) {
    if (yes && self) self->confirmDelete();
  });
  deleteBox_->setObjectName(QStringLiteral("ProjectDeleteConfirmation"));
  // An answered sheet is gone for good; the next delete asks again.
  connect(deleteBox_, &KitConfirmSheet::finished, this, [this] { deleteBox_ = nullptr; });
  return deleteBox_;
}

void ProjectRow::confirmDelete() {
  const QString id = project_.id;
  QPointer<AppState> state(&state_);
  containers_.deleteProject(id, [state, id](bool done) {
    if (done && state && state->openedProjectId() == id) state->setOpenedProjectId(std::nullopt);
  });
}

bool ProjectRow::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // The hover button is painted, not a widget, so its tooltip goes by where the pointer rests.
  const auto* help = static_cast<QHelpEvent*>(event);
  if (isHovering() && newSessionButtonRect().contains(help->pos())) {
    QToolTip::showText(help->globalPos(), QStringLiteral("在此项目新建会话"), this);
  } else if (shownName() != project_.name) {
    // A name cut short shows whole where the pointer rests.
    QToolTip::showText(help->globalPos(), project_.name, this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void ProjectRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal right = paintFrame(painter, QStringLiteral("folder"));
  const Theme& colours = theme_.currentTheme();
  const QColor secondary = colours.secondaryLabel;
  if (const QString count = countText(); !count.isEmpty()) {
    painter.setFont(appFont(11, QFont::Medium));
    painter.setPen(withOpacity(secondary, secondary.alphaF() * 0.7));
    const qreal w = painter.fontMetrics().horizontalAdvance(count);
    painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
  }
  // The count and the button keep their room; the name takes what is left.
  painter.setFont(appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal));
  painter.setPen(colours.label);
  painter.drawText(nameBox(), Qt::AlignVCenter | Qt::AlignLeft, shownName());
}

void ProjectRow::contextMenuEvent(QContextMenuEvent* event) {
  Q_UNUSED(event);
  KitMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popupAt(this);
}
