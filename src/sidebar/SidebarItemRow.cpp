#include "sidebar/SidebarItemRow.h"

#include "sidebar/SidebarPaint.h"
#include "ui/HoverFade.h"
#include "ui/ThemeManager.h"

#include <QMouseEvent>
#include <QPainter>

SidebarItemRow::SidebarItemRow(bool isActive, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      isActive_(isActive),
      theme_(theme),
      hover_(HoverFade::following(this, SidebarPaint::rowAnimationMSecs)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

bool SidebarItemRow::isHovering() const {
  return hover_->isHovering();
}

QRectF SidebarItemRow::newSessionButtonRect() const {
  return QRectF(width() - 16 - 18, (height() - 18) / 2.0, 18, 18);
}

qreal SidebarItemRow::paintFrame(QPainter& painter, const QString& symbol) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colours = theme_.currentTheme();
  painter.setPen(Qt::NoPen);
  painter.setBrush(SidebarPaint::highlightFill(colours, isActive_, hover_->progress()));
  painter.drawPath(SidebarPaint::insetRoundedRect(rect(), 12, 10));
  const QColor secondary = colours.secondaryLabel;
  SidebarPaint::paintSymbol(painter, symbol, QRectF(16, 0, 20, height()), 15, secondary);
  if (!isHovering()) return width() - 16;
  const QRectF button = newSessionButtonRect();
  SidebarPaint::paintSymbol(painter, QStringLiteral("plus"), button, 11, secondary, 2.6);
  return button.left() - 4;
}

void SidebarItemRow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (isHovering() && newSessionButtonRect().contains(event->position()))
    Q_EMIT newSessionRequested();
  else
    Q_EMIT opened();
}
