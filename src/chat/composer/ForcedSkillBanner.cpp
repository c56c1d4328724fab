#include "chat/composer/ForcedSkillBanner.h"

#include "chat/composer/ComposerCapsule.h"
#include "chat/composer/ComposerModel.h"
#include "state/AppState.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>

ForcedSkillBanner::ForcedSkillBanner(AppState& state, ComposerModel& composer, ThemeManager& theme,
                                     QWidget* parent)
    : QWidget(parent), state_(state), composer_(composer), theme_(theme) {
  setObjectName(QStringLiteral("ForcedSkillBanner"));
  auto* row = kitRow(this, {12, 8, 12, 2}, 0);
  chip_ = new ComposerCapsule(14, this);
  chip_->setObjectName(QStringLiteral("Chip"));
  auto* content = kitRow(chip_, {10, 5, 5, 5}, 6);
  icon_ = new QLabel(chip_);
  lead_ = new QLabel(QStringLiteral("指定技能"), chip_);
  lead_->setObjectName(QStringLiteral("Lead"));
  name_ = new QLabel(chip_);
  name_->setObjectName(QStringLiteral("Name"));
  for (auto [label, weight] : {std::pair{lead_, QFont::Medium}, std::pair{name_, QFont::DemiBold}}) {
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
  }
  auto* cancel =
      KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("取消指定技能"), chip_);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->setButtonSize(KitButton::Size::small);
  // The banner is one line of text high: an 18-point button inside the focus ring's room.
  cancel->setFixedSize(22, 22);
  cancel_ = cancel;
  content->addWidget(icon_);
  content->addWidget(lead_);
  content->addWidget(name_);
  content->addWidget(cancel_);
  row->addWidget(chip_);
  row->addStretch(1);

  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    composer_.resetSkillParamValues();
    state_.setPendingForcedSkill(std::nullopt);
  });
  connect(&state_, &AppState::pendingForcedSkillChanged, this, &ForcedSkillBanner::refresh);
  connect(&theme_, &ThemeManager::themeChanged, this, &ForcedSkillBanner::restyle);
  restyle();
  refresh();
}

bool ForcedSkillBanner::needsForm(const ForcedSkill& skill) {
  return !skill.params.isEmpty() || !skill.sourceImage.isEmpty() || !skill.sourceSlots.isEmpty();
}

void ForcedSkillBanner::restyle() {
  const Theme& colours = theme_.currentTheme();
  const QColor accent = colours.primary;
  static_cast<ComposerCapsule*>(chip_)->setColours(withOpacity(accent, 0.1),
                                                    withOpacity(accent, 0.28));
  ComposerColors::setTextColour(lead_, withOpacity(accent, 0.85));
  ComposerColors::setTextColour(name_, colours.text);
  icon_->setPixmap(
      Icons::pixmap(QStringLiteral("wand.and.stars"), accent, 12, devicePixelRatioF()));
}

void ForcedSkillBanner::refresh() {
  const std::optional<ForcedSkill>& skill = state_.pendingForcedSkill();
  setVisible(skill && !needsForm(*skill));
  if (!skill) return;
  name_->setText(skill->name);
  chip_->setToolTip(QStringLiteral("本条消息将优先使用「") + skill->name +
                    QStringLiteral("」技能"));
}
