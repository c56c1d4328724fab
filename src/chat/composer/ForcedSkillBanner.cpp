#include "chat/composer/ForcedSkillBanner.h"

#include "chat/composer/ComposerModel.h"
#include "state/AppState.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

QString bannerRgba(QColor colour, qreal alpha) {
  colour.setAlphaF(float(alpha));
  return colour.name(QColor::HexArgb);
}

}  // namespace

ForcedSkillBanner::ForcedSkillBanner(AppState& state, ComposerModel& composer, ThemeManager& theme,
                                     QWidget* parent)
    : QWidget(parent), state_(state), composer_(composer), theme_(theme) {
  setObjectName(QStringLiteral("ForcedSkillBanner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 2);
  row->setSpacing(0);
  chip_ = new QWidget(this);
  chip_->setObjectName(QStringLiteral("Chip"));
  chip_->setAttribute(Qt::WA_StyledBackground);
  auto* content = new QHBoxLayout(chip_);
  content->setContentsMargins(10, 5, 5, 5);
  content->setSpacing(6);
  icon_ = new QLabel(chip_);
  lead_ = new QLabel(QStringLiteral("指定技能"), chip_);
  lead_->setObjectName(QStringLiteral("Lead"));
  name_ = new QLabel(chip_);
  name_->setObjectName(QStringLiteral("Name"));
  auto* cancel = new QToolButton(chip_);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->setAutoRaise(true);
  cancel->setToolTip(QStringLiteral("取消指定技能"));
  cancel->setFixedSize(18, 18);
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
  setStyleSheet(
      QStringLiteral("#Chip { background: %1; border: 1px solid %2; border-radius: 14px; }"
                     " #Lead { color: %3; font-weight: 500; } #Name { color: %4; "
                     "font-weight: 600; } #Cancel { background: %5; border: none; "
                     "border-radius: 9px; }")
          .arg(bannerRgba(accent, 0.1), bannerRgba(accent, 0.28), bannerRgba(accent, 0.85),
               colours.text.name(), bannerRgba(colours.textSecondary, 0.12)));
  icon_->setPixmap(
      Icons::pixmap(QStringLiteral("wand.and.stars"), accent, 12, devicePixelRatioF()));
  cancel_->setIcon(Icons::icon(QStringLiteral("xmark"), colours.textSecondary, 10));
}

void ForcedSkillBanner::refresh() {
  const std::optional<ForcedSkill>& skill = state_.pendingForcedSkill();
  setVisible(skill && !needsForm(*skill));
  if (!skill) return;
  name_->setText(skill->name);
  chip_->setToolTip(QStringLiteral("本条消息将优先使用「") + skill->name +
                    QStringLiteral("」技能"));
}
