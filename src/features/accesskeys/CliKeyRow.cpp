#include "features/accesskeys/CliKeyRow.h"

#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeyViewKit.h"
#include "ui/FlowLayoutPublic.h"
#include "ui/KitButton.h"
#include "ui/KitElidedText.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CliKeyRow::Badge CliKeyRow::statusBadge(const CliAccessKey& key) {
  using Kind = CliKeyStatus::Kind;
  switch (key.status.kind) {
    case Kind::active:
      return key.expiringSoon ? Badge{QStringLiteral("即将到期"), BadgeColour::orange}
                              : Badge{QStringLiteral("正常"), BadgeColour::green};
    case Kind::expired:
      return {QStringLiteral("已过期"), BadgeColour::orange};
    case Kind::idleDisabled:
      return {QStringLiteral("闲置停用"), BadgeColour::orange};
    case Kind::revoked:
      return {QStringLiteral("已撤销"), BadgeColour::secondary};
    case Kind::unknown:
      break;
  }
  return {key.status.raw, BadgeColour::orange};
}

QStringList CliKeyRow::timeLines(const CliAccessKey& key) {
  QStringList lines;
  if (const QDateTime* at = key.lastUsedAt.at())
    lines << QStringLiteral("最后使用 ") + formatKeyTime(*at);
  else if (const QString* text = key.lastUsedAt.unparsed())
    lines << QStringLiteral("最后使用 ") + *text;
  else
    lines << QStringLiteral("从未使用");
  if (key.status.kind == CliKeyStatus::Kind::revoked) {
    if (const QDateTime* at = key.revokedAt.at())
      lines << QStringLiteral("撤销于 ") + formatKeyTime(*at);
  } else if (const QDateTime* at = key.expiresAt.at()) {
    lines << (key.status.kind == CliKeyStatus::Kind::expired ? QStringLiteral("已过期 ")
                                                             : QStringLiteral("到期 ")) +
                 formatKeyTime(*at);
  } else if (const QString* text = key.expiresAt.unparsed()) {
    lines << QStringLiteral("到期 ") + *text;
  }
  return lines;
}

std::optional<QString> CliKeyRow::renewTitle(const CliAccessKey& key) {
  if (key.renewable) return QStringLiteral("重新启用");
  if (key.expiringSoon) return QStringLiteral("续期");
  return std::nullopt;
}

CliKeyRow::CliKeyRow(const CliAccessKey& key, bool showsButtons, CliKeyService& service,
                     ThemeManager& themeManager, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("keyRow:") + QString::number(key.id));
  const Theme& theme = themeManager.currentTheme();
  const SystemColors& system = CliKeyViewKit::systemColors(themeManager);
  const CliKeyCatalogue& catalogue = service.catalogue();

  auto* outer = kitColumn(this, {}, 0);
  auto* row = kitRow(nullptr, {16, 10, 16, 10}, 12);
  outer->addLayout(row);

  auto* left = new QVBoxLayout();
  left->setSpacing(4);
  auto* title = new QHBoxLayout();
  title->setSpacing(8);
  // The name is the user's, up to the service's limit: it gives way to the dates and buttons
  // on the right rather than pushing them out of the window.
  QLabel* name = kitLabel(key.label.isEmpty() ? QStringLiteral("（无备注名）") : key.label,
                          kitFont(KitTextStyle::body, QFont::Medium), theme.text, this);
  name->setObjectName(QStringLiteral("keyName"));
  kitElideLabel(name);
  title->addWidget(name);
  const Badge badge = statusBadge(key);
  const QColor badgeColour = badge.colour == BadgeColour::green    ? system.green
                             : badge.colour == BadgeColour::orange ? system.orange
                                                                   : theme.textSecondary;
  auto* badgeBox = new CliTintBox(this);
  badgeBox->setObjectName(QStringLiteral("badge"));
  badgeBox->setLook(withOpacity(badgeColour, 0.15), QColor(), 0, true);
  auto* badgeLayout = new QHBoxLayout(badgeBox);
  badgeLayout->setContentsMargins(6, 2, 6, 2);
  badgeLayout->addWidget(
      kitLabel(badge.text, kitFont(KitTextStyle::footnote, QFont::Medium), badgeColour, badgeBox));
  title->addWidget(badgeBox);
  title->addStretch();
  left->addLayout(title);

  QLabel* prefix = kitLabel(key.keyPrefix + QStringLiteral("…"), kitFont(KitTextStyle::subheadline),
                            theme.textSecondary, this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  prefix->setFont(mono);
  left->addWidget(prefix);

  if (!key.scopes.isEmpty()) {
    auto* chips = new QWidget(this);
    auto* flow = new FlowLayoutPublic(chips, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& id : key.scopes) {
      const std::optional<CliKeyScope::Risk> risk = catalogue.riskOf(id);
      const QColor colour =
          risk ? CliKeyViewKit::riskColor(*risk, theme, system) : theme.textSecondary;
      const auto [chipTitle, tag] = catalogue.chipLabel(id);
      auto* chip = new CliTintBox(chips);
      chip->setObjectName(QStringLiteral("chip:") + id);
      chip->setLook(withOpacity(colour, 0.10), QColor(), 4);
      auto* parts = kitRow(chip, {6, 2, 6, 2}, 3);
      parts->addWidget(kitLabel(chipTitle, kitFont(KitTextStyle::footnote), colour, chip));
      if (tag) {
        parts->addWidget(kitLabel(QStringLiteral("·"), kitFont(KitTextStyle::footnote),
                                  withAlphaScaled(colour, 0.5), chip));
        parts->addWidget(kitLabel(*tag, kitFont(KitTextStyle::footnote), colour, chip));
      }
      flow->addWidget(chip);
    }
    left->addWidget(chips);
  }
  row->addLayout(left, 1);
  row->addSpacing(12);

  auto* right = new QVBoxLayout();
  right->setSpacing(4);
  for (const QString& line : timeLines(key))
    right->addWidget(kitLabel(line, kitFont(KitTextStyle::footnote), theme.textSecondary, this), 0,
                     Qt::AlignRight);
  if (showsButtons) {
    auto* buttons = kitRow(nullptr, {0, 2, 0, 0}, 8);
    const bool busy = service.busyIds().contains(key.id);
    const auto add = [&](const QString& title, auto action) {
      auto* button = new KitButton(title, KitButton::Kind::secondary, this);
      button->setButtonSize(KitButton::Size::small);
      button->setEnabled(!busy);
      connect(button, &QAbstractButton::clicked, this, action);
      buttons->addWidget(button);
    };
    if (const auto renew = renewTitle(key)) add(*renew, [&service, key] { service.renew(key); });
    if (key.status.kind != CliKeyStatus::Kind::revoked) {
      add(QStringLiteral("改权限"), [this, key] { Q_EMIT scopeEditRequested(key); });
      add(QStringLiteral("改名"), [this, key] { Q_EMIT renameRequested(key); });
    }
    add(QStringLiteral("撤销"), [this, key] { Q_EMIT revokeRequested(key); });
    right->addLayout(buttons);
  }
  right->addStretch();
  row->addLayout(right);

  auto* divider = new CliTintBox(this);
  divider->setLook(withOpacity(theme.text, 0.08), QColor(), 0);
  divider->setFixedHeight(1);
  auto* dividerLine = new QHBoxLayout();
  dividerLine->setContentsMargins(16, 0, 0, 0);
  dividerLine->addWidget(divider);
  outer->addLayout(dividerLine);
}
