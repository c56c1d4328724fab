#include "workspace/skills/CustomSkillsTab.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "ui/KitButton.h"
#include "ui/KitElidedText.h"
#include "ui/KitLayout.h"
#include "ui/SkillViewColors.h"
#include "ui/WithOpacity.h"
#include "workspace/skills/ExistingSkillEditor.h"
#include "workspace/skills/MasterDetailLayout.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillChatCreator.h"
#include "workspace/skills/SkillPaneParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>

using namespace SkillPaneParts;

namespace {

const QString kCreatorTag = QStringLiteral("Skills");

QWidget* skillRow(const LoadedSkillInfo& skill) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("customSkillRow"));
  auto* layout = kitRow(row, {8, 2, 8, 2}, 10);
  layout->addWidget(new IconTile(QStringLiteral("puzzlepiece"), 30, 7, 13), 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  QLabel* name = label(skill.name, bodyFont(QFont::Medium), PaneTone::primary);
  name->setObjectName(QStringLiteral("customSkillName"));
  // The user names the skill: a long name is cut at the column's edge, whole in its tooltip.
  kitElideLabel(name);
  lines->addWidget(name);
  auto* description = label(skill.description, captionFont(), PaneTone::secondary);
  // One line: a long description is cut at the column's edge.
  description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(description);
  layout->addLayout(lines, 1);
  return row;
}

// A centred symbol over one or two lines of secondary text.
QWidget* centredNote(int symbolSize, int spacing, const QList<QLabel*>& lines) {
  auto* note = new QWidget;
  auto* column = new QVBoxLayout(note);
  column->setSpacing(spacing);
  column->addStretch(1);
  column->addWidget(symbol(QStringLiteral("wand.and.stars"), PaneTone::secondary, symbolSize), 0,
                    Qt::AlignHCenter);
  for (QLabel* line : lines) column->addWidget(line, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return note;
}

}  // namespace

CustomSkillsTab::CustomSkillsTab(const SkillViewsContext& context,
                                 QList<LoadedSkillInfo> customSkills,
                                 std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent),
      context_(context),
      customSkills_(std::move(customSkills)),
      onRefresh_(std::move(onRefresh)) {
  setObjectName(QStringLiteral("CustomSkillsTab"));
  // Text and symbols are coloured when built; a theme change recolours them.
  SkillViewColors::followTheme(this, [this] { retint(this); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  frame_ =
      new MasterDetailLayout([this] { return makeMaster(); }, [this] { return makePlaceholder(); });
  column->addWidget(frame_);
  fillList();
  updateMaster();
}

QWidget* CustomSkillsTab::makeMaster() {
  auto* master = new QWidget;
  auto* column = kitColumn(master, {}, 0);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(12, 8, 12, 8);
  newButton_ = new KitButton(QStringLiteral("新建技能"), KitButton::Kind::primary);
  newButton_->setSymbol(QStringLiteral("plus.circle.fill"));
  newButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(newButton_, &KitButton::clicked, this, &CustomSkillsTab::startNewSkill);
  buttonRow->addWidget(newButton_);
  column->addLayout(buttonRow);
  column->addWidget(divider());

  masterContent_ = new QStackedWidget;
  auto* empty = label(QStringLiteral("还没有自建技能"), captionFont(), PaneTone::secondary);
  auto* hint = label(QStringLiteral("点击上方按钮创建"), caption2Font(), PaneTone::faint);
  masterContent_->addWidget(centredNote(32, 10, {empty, hint}));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("customSkillList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSpacing(2);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row < 0 || row >= customSkills_.size()) return;
    select(customSkills_.at(row));
  });
  masterContent_->addWidget(list_);
  column->addWidget(masterContent_, 1);
  return master;
}

QWidget* CustomSkillsTab::makePlaceholder() const {
  auto* text = label(QStringLiteral("选择技能编辑，或新建一个"), bodyFont(), PaneTone::secondary);
  QWidget* note = centredNote(48, 12, {text});
  note->setObjectName(QStringLiteral("customSkillPlaceholder"));
  return note;
}

void CustomSkillsTab::setCustomSkills(const QList<LoadedSkillInfo>& customSkills) {
  customSkills_ = customSkills;
  fillList();
  updateMaster();
  openCreatedSkill();
}

void CustomSkillsTab::creationEnded() {
  // A creator closed meanwhile (a skill was chosen) only has the list reloaded.
  if (creatingNew_ && creator()) awaitingCreated_ = listedWhenCreatorOpened_;
  if (onRefresh_) onRefresh_();
}

void CustomSkillsTab::openCreatedSkill() {
  if (!awaitingCreated_) return;
  const QSet<QString> before = *std::exchange(awaitingCreated_, std::nullopt);
  if (!creatingNew_ || !creator()) return;
  for (const LoadedSkillInfo& skill : customSkills_) {
    if (before.contains(skill.name)) continue;
    AppLogger::shared().log(
        kCreatorTag, QStringLiteral("skill made by the creator: ") + LoggedText::typed(skill.name));
    selectSkill(skill.name);
    return;
  }
  AppLogger::shared().log(kCreatorTag, QStringLiteral("the creator's run made no new skill"),
                          AppLogger::Level::warn);
  creator()->appendError(
      QStringLiteral("没有生成新技能：这次对话没有在 ~/.velto/skills 里写出新的 skill.yaml，"
                     "可以补充描述后再发一次"));
}

void CustomSkillsTab::fillList() {
  filling_ = true;
  list_->clear();
  for (const LoadedSkillInfo& skill : customSkills_) {
    QListWidgetItem* item = SkillCentreParts::addListRow(list_, skillRow(skill));
    if (selected_ && selected_->name == skill.name) list_->setCurrentItem(item);
  }
  filling_ = false;
}

void CustomSkillsTab::updateMaster() {
  const bool empty = customSkills_.isEmpty() && !creatingNew_;
  masterContent_->setCurrentIndex(empty ? 0 : 1);
}

bool CustomSkillsTab::showsEmptyMessage() const {
  return masterContent_->currentIndex() == 0;
}

void CustomSkillsTab::clearListSelection() {
  filling_ = true;
  list_->setCurrentRow(-1);
  list_->clearSelection();
  filling_ = false;
}

void CustomSkillsTab::startNewSkill() {
  selected_.reset();
  clearListSelection();
  creatingNew_ = true;
  updateMaster();
  updateDetail();
}

void CustomSkillsTab::selectSkill(const QString& name) {
  for (qsizetype i = 0; i < customSkills_.size(); ++i)
    if (customSkills_.at(i).name == name) list_->setCurrentRow(int(i));
}

void CustomSkillsTab::select(const std::optional<LoadedSkillInfo>& skill) {
  selected_ = skill;
  // Choosing a skill closes the creator; its run goes on by itself.
  if (selected_) creatingNew_ = false;
  updateMaster();
  updateDetail();
}

SkillChatCreator* CustomSkillsTab::creator() const {
  return qobject_cast<SkillChatCreator*>(frame_->detail());
}

ExistingSkillEditor* CustomSkillsTab::editor() const {
  return qobject_cast<ExistingSkillEditor*>(frame_->detail());
}

void CustomSkillsTab::updateDetail() {
  if (creatingNew_) {
    if (creator()) return;
    listedWhenCreatorOpened_.clear();
    for (const LoadedSkillInfo& skill : customSkills_) listedWhenCreatorOpened_.insert(skill.name);
    frame_->replaceDetail(new SkillChatCreator(context_, guarded(this, [this] { creationEnded(); }),
                                               guarded(this, [this] {
                                                 creatingNew_ = false;
                                                 updateMaster();
                                                 updateDetail();
                                               })));
    return;
  }
  if (selected_) {
    if (ExistingSkillEditor* shown = editor()) {
      shown->setSkill(*selected_);
      return;
    }
    const auto saved = guarded(this, [this] {
      if (onRefresh_) onRefresh_();
    });
    frame_->replaceDetail(
        new ExistingSkillEditor(context_, *selected_, saved, guarded(this, [this] {
                                  selected_.reset();
                                  clearListSelection();
                                  updateDetail();
                                  if (onRefresh_) onRefresh_();
                                })));
    return;
  }
  if (frame_->detail() && frame_->detail()->objectName() == QLatin1String("customSkillPlaceholder"))
    return;
  frame_->replaceDetail(makePlaceholder());
}
