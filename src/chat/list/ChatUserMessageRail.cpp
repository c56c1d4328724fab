#include "chat/list/ChatUserMessageRail.h"

#include "ui/AppFont.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

ChatUserMessageRail::ChatUserMessageRail(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setFixedWidth(railWidth);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("提问导航"));
  setAccessibleDescription(guide);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void ChatUserMessageRail::setItems(const QList<RailGeometry::Item>& items, bool hasEarlier) {
  if (items == items_ && hasEarlier == hasEarlier_) return;
  items_ = items;
  hasEarlier_ = hasEarlier;
  update();
}

void ChatUserMessageRail::setActiveId(const std::optional<QString>& id) {
  if (id == activeId_) return;
  activeId_ = id;
  update();
}

RailGeometry::Ticks ChatUserMessageRail::ticks() const {
  return RailGeometry::ticks(int(items_.size()), height(), hasEarlier_);
}

void ChatUserMessageRail::hoverAt(double y) {
  if (!drawn()) return;
  pointerY_ = y;
  update();
  const RailGeometry::Ticks t = ticks();
  // A tick is a link to its message; between the ticks the strip only explains itself.
  if (const std::optional<int> hit = t.hit(y)) {
    setCursor(Qt::PointingHandCursor);
    const RailGeometry::Item& item = items_[*hit];
    if (item.id == lastHoveredId_) return;
    lastHoveredId_ = item.id;
    Q_EMIT hoverChanged(item, RailGeometry::cardAnchor(t.centre(*hit), height()));
  } else {
    unsetCursor();
    if (!lastHoveredId_) return;
    lastHoveredId_.reset();
    Q_EMIT hoverChanged(std::nullopt, 0);
  }
}

void ChatUserMessageRail::hoverEnded() {
  const bool wasHovering = pointerY_.has_value() || lastHoveredId_.has_value();
  pointerY_.reset();
  lastHoveredId_.reset();
  unsetCursor();
  update();
  if (wasHovering) Q_EMIT hoverChanged(std::nullopt, 0);
}

void ChatUserMessageRail::clickAt(double y) {
  if (!drawn()) return;
  if (const std::optional<int> hit = ticks().hit(y)) Q_EMIT selected(items_[*hit].id);
}

void ChatUserMessageRail::paintEvent(QPaintEvent* event) {
  if (!showsTicks()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SemanticColors& semantic = SemanticColors::forDarkMode(theme_.isDarkMode());
  const Theme& look = theme_.currentTheme();
  const RailGeometry::Ticks t = ticks();
  if (hasEarlier_) {
    painter.setPen(semantic.textSecondary);
    painter.setFont(appFont(8, QFont::DemiBold));
    painter.drawText(QRectF(0, t.top, width(), t.header), Qt::AlignCenter, QStringLiteral("···"));
  }
  painter.setPen(Qt::NoPen);
  // A long session packs more ticks than the rail holds; only those in the painted area are
  // drawn, so painting costs the rail's height, not the session's length.
  const QRect area = event->rect();
  const int first = std::max(0, int(std::floor((area.top() - 1 - t.top - t.header) / t.band)));
  const int end =
      std::min(t.count, int(std::ceil((area.bottom() + 2 - t.top - t.header) / t.band)) + 1);
  for (int i = first; i < end; ++i) {
    const double centre = t.centre(i);
    const double w = RailGeometry::tickWidth(pointerY_, centre);
    QColor colour = semantic.textSecondary;
    if (items_[i].id == activeId_) {
      colour = look.primary;
    } else if (RailGeometry::isMagnified(w)) {
      colour = look.accent;
    }
    painter.setBrush(colour);
    // Centred in the rail, never wider than it.
    painter.drawRoundedRect(QRectF((width() - std::min(w, double(width()))) / 2, centre - 1,
                                   std::min(w, double(width())), 2),
                            1, 1);
  }
}

void ChatUserMessageRail::mouseMoveEvent(QMouseEvent* event) {
  hoverAt(event->position().y());
  QWidget::mouseMoveEvent(event);
}

void ChatUserMessageRail::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) clickAt(event->position().y());
  QWidget::mouseReleaseEvent(event);
}

void ChatUserMessageRail::enterEvent(QEnterEvent* event) {
  hoverAt(event->position().y());
  QWidget::enterEvent(event);
}

void ChatUserMessageRail::leaveEvent(QEvent* event) {
  hoverEnded();
  QWidget::leaveEvent(event);
}

bool ChatUserMessageRail::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const RailGeometry::Ticks t = ticks();
    if (drawn() && hasEarlier_ && help->pos().y() >= t.top && help->pos().y() < t.top + t.header) {
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("更早的消息还没加载——把列表滚到顶部会自动加载，"
                                        "之后才会出现在这条轨道上"),
                         this);
    } else if (drawn() && !t.hit(help->pos().y())) {
      // Off the ticks the short lines say what they are; on a tick its preview card does.
      QToolTip::showText(help->globalPos(), guide, this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}
