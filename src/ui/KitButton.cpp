#include "ui/KitButton.h"

#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The focus ring sits in this margin around the button's shape.
constexpr int kRing = 2;

struct Metrics {
  int height;
  int padding;
  int iconSize;
  qreal radius;
};

Metrics metricsFor(KitButton::Size size) {
  return size == KitButton::Size::small ? Metrics{26, 10, 14, 6} : Metrics{32, 16, 16, 8};
}

QFont fontFor(KitButton::Size size) {
  return size == KitButton::Size::small ? DesignTokens::captionFont() : DesignTokens::labelFont();
}

// `top` laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
  const qreal a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                          top.greenF() * a + bottom.greenF() * (1 - a),
                          top.blueF() * a + bottom.blueF() * (1 - a));
}

}  // namespace

KitButton::KitButton(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  setText(text);
  setAccessibleName(text);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KitButton* KitButton::iconButton(const QString& symbolName, const QString& accessibleName,
                                 QWidget* parent) {
  auto* button = new KitButton(QString(), Kind::icon, parent);
  button->setSymbol(symbolName);
  button->setAccessibleName(accessibleName);
  button->setToolTip(accessibleName);
  return button;
}

void KitButton::setKind(Kind kind) {
  kind_ = kind;
  updateGeometry();
  update();
}

void KitButton::setButtonSize(Size size) {
  size_ = size;
  updateGeometry();
  update();
}

void KitButton::setSymbol(const QString& symbolName) {
  symbol_ = symbolName;
  updateGeometry();
  update();
}

KitButton::Look KitButton::lookFor(Kind kind, bool enabled, bool hovered, bool pressed,
                                   const Theme& theme, bool isDark) {
  const QColor none(Qt::transparent);
  const bool active = enabled && (hovered || pressed);
  const QColor wash =
      pressed ? DesignTokens::selectionFill(isDark) : DesignTokens::hoverFill(isDark);
  Look look{none, none, enabled ? theme.text : theme.textSecondary};
  switch (kind) {
    case Kind::primary:
    case Kind::destructive: {
      const QColor base = kind == Kind::primary ? theme.primary : theme.destructive;
      look.fill = !enabled ? withOpacity(base, 0.4)
                  : active ? base.darker(pressed ? 120 : 110)
                           : base;
      look.text = enabled ? QColor(Qt::white) : withOpacity(Qt::white, 0.8);
      break;
    }
    case Kind::secondary:
      look.fill = active ? over(wash, theme.surfaceBackground) : theme.surfaceBackground;
      look.stroke = theme.border;
      break;
    case Kind::text:
      look.fill = active ? wash : none;
      look.text = enabled ? theme.primary : theme.textSecondary;
      break;
    case Kind::icon:
      look.fill = active ? wash : none;
      look.text = !enabled ? withOpacity(theme.textSecondary, 0.5)
                  : active ? theme.text
                           : theme.textSecondary;
      break;
  }
  return look;
}

KitButton::Look KitButton::currentLook() const {
  const ThemeManager& themes = ThemeManager::shared();
  return lookFor(kind_, isEnabled(), underMouse(), isDown(), themes.currentTheme(),
                 themes.isDarkMode());
}

QSize KitButton::sizeHint() const {
  const Metrics m = metricsFor(size_);
  if (kind_ == Kind::icon) return QSize(m.height, m.height) + QSize(2 * kRing, 2 * kRing);
  int width = QFontMetrics(fontFor(size_)).horizontalAdvance(text()) + 2 * m.padding;
  if (!symbol_.isEmpty()) width += m.iconSize + 6;
  return QSize(width + 2 * kRing, m.height + 2 * kRing);
}

void KitButton::paintEvent(QPaintEvent*) {
  const Metrics m = metricsFor(size_);
  const Look look = currentLook();
  const ThemeManager& themes = ThemeManager::shared();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(rect()).adjusted(kRing, kRing, -kRing, -kRing);
  QPainterPath path;
  path.addRoundedRect(shape, m.radius, m.radius);
  if (look.fill.alpha()) painter.fillPath(path, look.fill);
  if (look.stroke.alpha()) {
    QPainterPath edge;
    edge.addRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), m.radius - 0.5, m.radius - 0.5);
    painter.strokePath(edge, QPen(look.stroke, 1));
  }
  if (hasFocus()) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m.radius + 1, m.radius + 1);
    painter.strokePath(ring, QPen(withOpacity(themes.currentTheme().accent, 0.6), 2));
  }
  const int labelWidth =
      text().isEmpty() ? 0 : QFontMetrics(fontFor(size_)).horizontalAdvance(text());
  const int iconWidth = symbol_.isEmpty() ? 0 : m.iconSize;
  const int spacing = labelWidth && iconWidth ? 6 : 0;
  qreal x = shape.center().x() - (labelWidth + iconWidth + spacing) / 2.0;
  if (iconWidth) {
    Icons::paint(painter, symbol_,
                 QRectF(x, shape.center().y() - m.iconSize / 2.0, m.iconSize, m.iconSize),
                 look.text);
    x += iconWidth + spacing;
  }
  if (labelWidth) {
    painter.setFont(fontFor(size_));
    painter.setPen(look.text);
    painter.drawText(QRectF(x, shape.top(), labelWidth + 1, shape.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}

void KitButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool KitButton::event(QEvent* event) {
  // Hover changes the look; QAbstractButton does not repaint on them by itself.
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QAbstractButton::event(event);
}
