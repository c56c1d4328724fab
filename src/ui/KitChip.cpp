#include "ui/KitChip.h"

#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 28;
constexpr int kPadding = 12;
constexpr int kIcon = 14;
constexpr int kRemove = 16;
constexpr int kSpacing = 6;
// The focus ring sits in this margin around the capsule.
constexpr int kRing = 2;

}  // namespace

KitChip::KitChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitChip::setSymbol(const QString& symbolName) {
  symbol_ = symbolName;
  updateGeometry();
  update();
}

void KitChip::setRemovable(bool removable) {
  removable_ = removable;
  setAccessibleDescription(removable ? QStringLiteral("按 Delete 移除") : QString());
  updateGeometry();
  update();
}

QRect KitChip::removeButtonRect() const {
  if (!removable_) return {};
  return QRect(width() - kRing - kPadding + 4 - kRemove, (height() - kRemove) / 2, kRemove,
               kRemove);
}

KitChip::Look KitChip::currentLook() const {
  const ThemeManager& themes = ThemeManager::shared();
  const Theme& theme = themes.currentTheme();
  const bool hovered = isEnabled() && underMouse();
  Look look;
  if (isChecked()) {
    look.fill = withOpacity(theme.accent, hovered ? 0.2 : 0.14);
    look.stroke = withOpacity(theme.accent, 0.5);
    look.text = theme.accent;
  } else {
    look.fill = hovered ? DesignTokens::hoverFill(themes.isDarkMode()) : QColor(Qt::transparent);
    look.stroke = theme.border;
    look.text = theme.text;
  }
  if (!isEnabled()) look.text = theme.textSecondary;
  return look;
}

QSize KitChip::sizeHint() const {
  int width = 2 * kPadding + QFontMetrics(DesignTokens::labelFont()).horizontalAdvance(text());
  if (!symbol_.isEmpty()) width += kIcon + kSpacing;
  if (removable_) width += kRemove + kSpacing - 4;
  return QSize(width + 2 * kRing, kHeight + 2 * kRing);
}

void KitChip::paintEvent(QPaintEvent*) {
  const Look look = currentLook();
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule =
      QRectF(rect()).adjusted(kRing + 0.5, kRing + 0.5, -kRing - 0.5, -kRing - 0.5);
  const qreal radius = capsule.height() / 2;
  QPainterPath path;
  path.addRoundedRect(capsule, radius, radius);
  if (look.fill.alpha()) painter.fillPath(path, look.fill);
  painter.strokePath(path, QPen(look.stroke, 1));
  if (hasFocus()) {
    QPainterPath ring;
    const QRectF around = QRectF(rect()).adjusted(1, 1, -1, -1);
    ring.addRoundedRect(around, around.height() / 2, around.height() / 2);
    painter.strokePath(ring, QPen(withOpacity(theme.accent, 0.6), 2));
  }
  qreal x = kRing + kPadding;
  if (!symbol_.isEmpty()) {
    Icons::paint(painter, symbol_, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), look.text);
    x += kIcon + kSpacing;
  }
  painter.setFont(DesignTokens::labelFont());
  painter.setPen(look.text);
  const qreal right =
      removable_ ? removeButtonRect().left() - kSpacing + 4 : width() - kRing - kPadding;
  painter.drawText(QRectF(x, 0, right - x + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  if (removable_) {
    const QRectF remove = QRectF(removeButtonRect()).adjusted(2, 2, -2, -2);
    Icons::paint(painter, QStringLiteral("xmark"), remove,
                 isChecked() ? look.text : theme.textSecondary, 2.5);
  }
}

void KitChip::keyPressEvent(QKeyEvent* event) {
  if (removable_ && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
    Q_EMIT removeRequested();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void KitChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      removeButtonRect().contains(event->position().toPoint())) {
    removePressed_ = true;
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void KitChip::mouseReleaseEvent(QMouseEvent* event) {
  if (removePressed_) {
    removePressed_ = false;
    event->accept();
    if (removeButtonRect().contains(event->position().toPoint())) Q_EMIT removeRequested();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

bool KitChip::hitButton(const QPoint& pos) const {
  return rect().contains(pos) && !removeButtonRect().contains(pos);
}

bool KitChip::event(QEvent* event) {
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QAbstractButton::event(event);
}
