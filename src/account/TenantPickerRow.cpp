#include "account/TenantPickerRow.h"

#include "platform/SystemAppearance.h"
#include "ui/AppFont.h"
#include "ui/ColorMix.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/RoundedFill.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kTenantRowPaddingX = 16;
constexpr int kTenantRowPaddingY = 14;
constexpr int kTileSide = 44;
constexpr int kTenantRowSpacing = 14;
constexpr int kChoiceEaseMSecs = 120;

}  // namespace

TenantPickerRow::TenantPickerRow(const Tenant& tenant, const ThemeManager& themes, QWidget* parent,
                                 const SystemAppearance* appearance)
    : QWidget(parent),
      tenant_(tenant),
      themes_(themes),
      chosenLevel_(new EasedValue(this, 0, kChoiceEaseMSecs, QEasingCurve::OutQuad, appearance)) {
  hover_ = HoverFade::following(this, 0);
  connect(hover_, &HoverFade::hoveringChanged, this, &TenantPickerRow::hoverChanged);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(&themes_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void TenantPickerRow::setChosen(bool chosen) {
  if (chosen_ == chosen) return;
  chosen_ = chosen;
  // The choice the sheet opens with is drawn as it is.
  if (!isVisible()) {
    chosenLevel_->jumpTo(chosen ? 1 : 0);
    return;
  }
  chosenLevel_->easeTo(chosen ? 1.0 : 0.0);
  update();
}

QSize TenantPickerRow::sizeHint() const {
  return {404, kTileSide + 2 * kTenantRowPaddingY};
}

void TenantPickerRow::paintEvent(QPaintEvent*) {
  const Theme& theme = themes_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The frame, its fill and the tile ease between the plain and the chosen look.
  const qreal level = chosenLevel_->value();
  const qreal lineWidth = 1.0 + 0.6 * level;
  const QRectF frame =
      QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  QPainterPath shape;
  shape.addRoundedRect(frame, 14, 14);
  const QColor plainFill = hover_->isHovering() ? withOpacity(theme.secondaryLabel, 0.06)
                                                : withOpacity(theme.secondaryLabel, 0);
  painter.fillPath(shape, mixColors(plainFill, withOpacity(theme.accent, 0.06), level));
  painter.setPen(QPen(
      mixColors(withOpacity(theme.secondaryLabel, 0.18), withOpacity(theme.accent, 0.7), level),
      lineWidth));
  painter.drawPath(shape);

  const QRectF tile(kTenantRowPaddingX, (height() - kTileSide) / 2.0, kTileSide, kTileSide);
  fillRoundedRect(
      painter, tile, 10,
      mixColors(withOpacity(theme.secondaryLabel, 0.08), withOpacity(theme.accent, 0.15), level));
  Icons::paint(painter, QStringLiteral("building.2.fill"),
               QRectF(tile.center() - QPointF(9, 9), QSizeF(18, 18)),
               chosen_ ? theme.accent : theme.secondaryLabel);

  const QRectF mark(width() - kTenantRowPaddingX - 20, (height() - 20) / 2.0, 20, 20);
  if (chosen_)
    Icons::paint(painter, QStringLiteral("checkmark.circle.fill"), mark, theme.accent);
  else
    Icons::paint(painter, QStringLiteral("circle"), mark, withOpacity(theme.secondaryLabel, 0.4));

  const qreal textLeft = tile.right() + kTenantRowSpacing;
  const qreal textWidth = mark.left() - kTenantRowSpacing - textLeft;
  const QFont nameFont = appFont(16, QFont::Medium);
  const QFont codeFont = appFont(12);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics codeMetrics(codeFont);
  const qreal block = nameMetrics.height() + 3 + codeMetrics.height();
  const qreal top = (height() - block) / 2;
  painter.setFont(nameFont);
  painter.setPen(theme.label);
  painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(tenant_.name, Qt::ElideRight, int(textWidth)));
  painter.setFont(codeFont);
  painter.setPen(theme.secondaryLabel);
  painter.drawText(
      QRectF(textLeft, top + nameMetrics.height() + 3, textWidth, codeMetrics.height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      codeMetrics.elidedText(QStringLiteral("团队代码 ") + tenant_.code, Qt::ElideRight,
                             int(textWidth)));
}

void TenantPickerRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT pressed();
}
