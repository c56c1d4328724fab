#include "settings/native/SettingsLook.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/RoundedFill.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace SettingsLook {

QLabel* label(const QString& text, const QFont& font, ThemeManager& theme, Role role,
              QWidget* parent) {
  return kitLabel(text, font, theme, std::move(role), parent);
}

Role text() {
  return [](const Theme& theme) { return theme.text; };
}
Role secondary() {
  return [](const Theme& theme) { return theme.textSecondary; };
}
Role primary() {
  return [](const Theme& theme) { return theme.primary; };
}
Role faded(Role role, qreal opacity) {
  return [role, opacity](const Theme& theme) { return withOpacity(role(theme), opacity); };
}

}  // namespace SettingsLook

SettingsDivider::SettingsDivider(ThemeManager& theme, Qt::Orientation orientation,
                                 QWidget* parent)
    : QWidget(parent), theme_(theme) {
  if (orientation == Qt::Horizontal)
    setFixedHeight(1);
  else
    setFixedWidth(1);
  connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), theme_.currentTheme().border);
}

SettingsCard::SettingsCard(ThemeManager& theme, Look look, QWidget* parent)
    : QWidget(parent), theme_(theme), look_(look) {
  connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colours = theme_.currentTheme();
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius, look_.radius);
  painter.fillPath(shape, colours.surfaceBackground);
  painter.setPen(QPen(look_.textOutline ? withOpacity(colours.text, 0.08)
                                        : withAlphaScaled(colours.border, 0.6),
                      1));
  painter.drawPath(shape);
}

SettingsSymbolTile::SettingsSymbolTile(ThemeManager& theme, QString symbol,
                                       std::function<QColor()> tint, QWidget* parent)
    : QWidget(parent), theme_(theme), symbol_(std::move(symbol)), tint_(std::move(tint)) {
  setFixedSize(30, 30);
  connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void SettingsSymbolTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tint = tint_ ? tint_() : theme_.currentTheme().primary;
  fillRoundedRect(painter, QRectF(rect()), 8, withOpacity(tint, 0.14));
  Icons::paint(painter, symbol_, QRectF(7, 7, 16, 16), tint, 2.4);
}

QWidget* settingsSectionHeader(ThemeManager& theme, const QString& title, const QString& symbol,
                               std::function<QColor()> tint, QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 8, 0, 0);
  row->setSpacing(12);
  row->addWidget(new SettingsSymbolTile(theme, symbol, std::move(tint), header));
  row->addWidget(SettingsLook::label(title, appFont(16, QFont::DemiBold), theme,
                                     SettingsLook::text(), header));
  row->addStretch();
  return header;
}

QHBoxLayout* settingsTitleRow(ThemeManager& theme, QWidget* header, const QMargins& margins) {
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(margins);
  row->addWidget(SettingsLook::label(QStringLiteral("设置"), appFont(17, QFont::DemiBold), theme,
                                     SettingsLook::text(), header));
  row->addStretch();
  return row;
}
