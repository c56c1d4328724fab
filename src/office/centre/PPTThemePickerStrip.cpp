#include "office/centre/PPTThemePickerStrip.h"

#include "office/centre/CentreKit.h"
#include "office/presentation/PPTService.h"
#include "ui/ColorFromHex.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

using namespace CentreKit;

namespace {

constexpr int kSwatchWidth = 32;
constexpr int kSwatchHeight = 20;

}  // namespace

PPTThemeChip::PPTThemeChip(const PPTRemoteTheme& theme, ThemeManager& colours, QWidget* parent)
    : CentreHoverButton(parent), theme_(theme), colours_(colours) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(theme_.displayName);
  setFont(kitFont(KitTextStyle::caption2));
  connect(&colours_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void PPTThemeChip::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QColor PPTThemeChip::paperColor() const {
  return colorFromSixHexDigits(theme_.paperColor).value_or(QColor(Qt::white));
}

QColor PPTThemeChip::accentBarColor() const {
  return colorFromSixHexDigits(theme_.accentColor)
      .value_or(SystemColors::forDarkMode(colours_.isDarkMode()).blue);
}

QColor PPTThemeChip::rimColor() const {
  const Theme& colours = colours_.currentTheme();
  if (selected_) return colours.accent;
  return faded(colours.text, isHovered() ? 0.22 : 0.10);
}

QSize PPTThemeChip::sizeHint() const {
  const int nameWidth = fontMetrics().horizontalAdvance(theme_.displayName);
  return {std::max(kSwatchWidth, nameWidth) + 12, kSwatchHeight + 3 + fontMetrics().height() + 8};
}

void PPTThemeChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF swatch((width() - kSwatchWidth) / 2.0, 4, kSwatchWidth, kSwatchHeight);
  QPainterPath outline;
  outline.addRoundedRect(swatch, 4, 4);
  painter.save();
  painter.setClipPath(outline);
  painter.fillRect(swatch, paperColor());
  // The rim is drawn inside the outline, so a wider ring does not grow the swatch; the accent bar
  // stands just inside the rim, so the selected chip's wider rim leaves all of it in view.
  const qreal rim = rimWidth();
  painter.fillRect(
      QRectF(swatch.left() + rim, swatch.bottom() - rim - 3, swatch.width() - 2 * rim, 3),
      accentBarColor());
  painter.setPen(QPen(rimColor(), rim * 2));
  painter.drawPath(outline);
  painter.restore();
  const Theme& colours = colours_.currentTheme();
  painter.setPen(selected_ ? colours.accent : colours.textSecondary);
  painter.setFont(font());
  painter.drawText(QRectF(0, swatch.bottom() + 3, width(), fontMetrics().height()),
                   Qt::AlignHCenter | Qt::AlignTop, theme_.displayName);
}

PPTThemePickerStrip::PPTThemePickerStrip(PPTService& service, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme) {
  auto* strip = kitRow(this, {16, 6, 16, 6}, 8);
  auto* label = kitLabel(QStringLiteral("主题"), kitFont(KitTextStyle::subheadline), {}, this);
  strip->addWidget(label);
  auto* scroll = kitScrollArea(this);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget(scroll);
  holder->setAutoFillBackground(false);
  row_ = kitRow(holder, {}, 4);
  row_->addStretch(1);
  scroll->setWidget(holder);
  strip->addWidget(scroll, 1);
  const auto paint = [this, label] {
    kitSetTextColour(label, theme_.currentTheme().textSecondary);
  };
  paint();
  connect(&theme_, &ThemeManager::themeChanged, this, paint);
  connect(&service_, &PPTService::availableThemesChanged, this, &PPTThemePickerStrip::rebuild);
  connect(&service_, &PPTService::selectedThemeChanged, this, &PPTThemePickerStrip::syncSelection);
  rebuild();
  scroll->setFixedHeight(holder->sizeHint().height());
}

void PPTThemePickerStrip::rebuild() {
  for (PPTThemeChip* chip : std::exchange(chips_, {})) {
    row_->removeWidget(chip);
    chip->deleteLater();
  }
  for (const PPTRemoteTheme& theme : service_.availableThemes()) {
    auto* chip = new PPTThemeChip(theme, theme_, row_->parentWidget());
    // The chip's theme is looked up again by key, so a list that changed meanwhile is honoured.
    connect(chip, &QAbstractButton::clicked, this, [this, key = theme.key] {
      for (const PPTRemoteTheme& offered : service_.availableThemes())
        if (offered.key == key) service_.setSelectedTheme(offered);
    });
    row_->insertWidget(row_->count() - 1, chip);
    chips_.append(chip);
  }
  syncSelection();
}

void PPTThemePickerStrip::syncSelection() {
  const QString selected = service_.selectedTheme().key;
  for (PPTThemeChip* chip : chips_) chip->setSelected(chip->theme().key == selected);
}
