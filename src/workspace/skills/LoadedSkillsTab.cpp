#include "workspace/skills/LoadedSkillsTab.h"

#include "workspace/skills/MasterDetailLayout.h"
#include "workspace/skills/SkillCentreParts.h"

#include <QListWidget>
#include <QVBoxLayout>

LoadedSkillsTab::LoadedSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills, Parts parts,
                                 QWidget* parent)
    : QWidget(parent), theme_(theme), skills_(std::move(skills)), parts_(std::move(parts)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void LoadedSkillsTab::setSkills(QList<LoadedSkillInfo> skills) {
  skills_ = std::move(skills);
  rebuild();
}

QWidget* LoadedSkillsTab::detail() const { return layout_ ? layout_->detail() : nullptr; }

void LoadedSkillsTab::select(const QString& name) {
  if (!list_) return;
  for (int row = 0; row < skills_.size(); ++row)
    if (skills_[row].name == name) list_->setCurrentRow(row);
}

void LoadedSkillsTab::rebuild() {
  if (skills_.isEmpty()) {
    if (layout_) {
      layout_->deleteLater();
      layout_ = nullptr;
      list_ = nullptr;
      selected_.reset();
    }
    if (!empty_) {
      empty_ = parts_.empty();
      layout()->addWidget(empty_);
    }
    return;
  }
  if (empty_) {
    empty_->deleteLater();
    empty_ = nullptr;
  }
  if (!layout_) {
    layout_ = new MasterDetailLayout(
        [this] {
          list_ = SkillCentreParts::skillList(theme_);
          connect(list_, &QListWidget::currentRowChanged, this, &LoadedSkillsTab::choose);
          return list_;
        },
        [this] { return SkillCentreParts::skillDetailPlaceholder(theme_); });
    layout()->addWidget(layout_);
  }
  // The rows follow the new list; the detail keeps showing the chosen record.
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const LoadedSkillInfo& skill : skills_) {
    QListWidgetItem* item = SkillCentreParts::addListRow(list_, parts_.row(skill));
    if (selected_ && selected_->name == skill.name) list_->setCurrentItem(item);
  }
}

void LoadedSkillsTab::choose(int row) {
  if (row < 0 || row >= skills_.size() || !layout_) return;
  selected_ = skills_[row];
  layout_->replaceDetail(parts_.detail(*selected_));
}
