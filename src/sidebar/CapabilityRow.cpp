#include "sidebar/CapabilityRow.h"

#include "sidebar/SidebarPaint.h"
#include "sidebar/SidebarText.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/ThemeManager.h"

#include <QPainter>

CapabilityRow::CapabilityRow(QString icon, const QString& label, bool isActive,
                             std::optional<qint64> badgeCount, bool compact, ThemeManager& theme,
                             QWidget* parent)
    : QAbstractButton(parent),
      icon_(std::move(icon)),
      isActive_(isActive),
      badgeCount_(badgeCount),
      compact_(compact),
      theme_(theme),
      hover_(HoverFade::following(this, SidebarPaint::rowAnimationMSecs)) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  if (compact_) setToolTip(label);
  if (compact_)
    setFixedSize(64, 36);
  else
    setMinimumHeight(34);
  setSizePolicy(compact_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

std::optional<QString> CapabilityRow::badgeText() const {
  return SidebarText::badgeText(badgeCount_);
}

bool CapabilityRow::isHovering() const {
  return hover_->isHovering();
}

QSize CapabilityRow::sizeHint() const {
  return compact_ ? QSize(64, 36) : QSize(240, 34);
}

void CapabilityRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colours = theme_.currentTheme();
  const QColor fill = SidebarPaint::highlightFill(colours, isActive_, hover_->progress());
  const QColor iconColor = isActive_ ? colours.label : colours.secondaryLabel;
  const std::optional<QString> badge = badgeText();
  if (compact_) {
    // A 36 × 32 tile, padded 2 above and below, centred in the rail.
    const QRectF tile((width() - 36) / 2.0, 2, 36, 32);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, 12, 12);
    SidebarPaint::paintSymbol(painter, icon_, tile, 16, iconColor, isActive_ ? 2.4 : 2);
    if (badge)
      SidebarPaint::paintBadge(painter, colours, *badge, tile.topRight() + QPointF(4 - 6, -4 + 6),
                               true, false);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(SidebarPaint::insetRoundedRect(rect(), 12, 10));
  const QRectF iconBox(16, 0, 20, height());
  SidebarPaint::paintSymbol(painter, icon_, iconBox, 15, iconColor, isActive_ ? 2.4 : 2);
  qreal right = width() - 16;
  if (badge)
    right = SidebarPaint::paintBadge(painter, colours, *badge, QPointF(right, height() / 2.0),
                                     false, true)
                .left() -
            4;
  painter.setPen(colours.label);
  painter.setFont(appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal));
  const QRectF labelBox(44, 0, right - 44, height());
  painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(labelBox.width())));
}
