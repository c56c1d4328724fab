#include "ui/WindowTrafficLights.h"

#include "ui/DesignTokens.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kButtonCount = 3;

QColor buttonColor(WindowTrafficLights::Kind kind) {
  switch (kind) {
    case WindowTrafficLights::Kind::close:
      return QColor::fromRgbF(1.0, 0.37, 0.34);
    case WindowTrafficLights::Kind::minimize:
      return QColor::fromRgbF(1.0, 0.74, 0.18);
    case WindowTrafficLights::Kind::zoom:
      break;
  }
  return QColor::fromRgbF(0.16, 0.79, 0.27);
}

}  // namespace

const QString WindowTrafficLights::mainWindowName = QStringLiteral("main-window");

WindowTrafficLights::WindowTrafficLights(QWidget* parent) : QWidget(parent) {
  hover_ = HoverFade::following(this, 0);
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_Hover);
  // The main window may be made, named or replaced after the row exists, so the row hears the
  // state changes of every window and keeps those of the one named "main-window".
  qApp->installEventFilter(this);
}

QSize WindowTrafficLights::sizeHint() const {
  // 4 + 3 × 11 + 2 × 5 + 4 by 4 + 11 + 4.
  return QSize(int(2 * slop + kButtonCount * diameter + (kButtonCount - 1) * spacing),
               int(2 * slop + diameter));
}

std::optional<WindowTrafficLights::Kind> WindowTrafficLights::kindFromIndex(int index) {
  if (index < 0 || index >= kButtonCount) return std::nullopt;
  return static_cast<Kind>(index);
}

std::optional<int> WindowTrafficLights::buttonIndex(const QPointF& position) const {
  // Half-open bounds: the right and bottom edges lie outside.
  if (position.x() < 0 || position.y() < 0 || position.x() >= width() || position.y() >= height())
    return std::nullopt;
  const int index = int(std::floor((position.x() - slop + spacing / 2) / (diameter + spacing)));
  return std::clamp(index, 0, kButtonCount - 1);
}

QWidget* WindowTrafficLights::mainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == mainWindowName) return window;
  return nullptr;
}

void WindowTrafficLights::perform(int index, Qt::KeyboardModifiers modifiers) {
  const std::optional<Kind> kind = kindFromIndex(index);
  QWidget* window = mainWindow();
  if (!kind || !window) return;
  switch (*kind) {
    case Kind::close:
      window->close();
      break;
    case Kind::minimize:
      window->showMinimized();
      break;
    case Kind::zoom:
      if (modifiers & Qt::AltModifier)
        window->setWindowState(window->windowState() ^ Qt::WindowMaximized);
      else
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
      break;
  }
}

QString WindowTrafficLights::glyphName(Kind kind) const {
  switch (kind) {
    case Kind::close:
      return QStringLiteral("xmark");
    case Kind::minimize:
      return QStringLiteral("minus");
    case Kind::zoom:
      break;
  }
  return isFullScreen_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                       : QStringLiteral("arrow.up.left.and.arrow.down.right");
}

void WindowTrafficLights::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool greyed = !isActiveWindow() && !hover_->isHovering();
  for (int index = 0; index < kButtonCount; ++index) {
    const Kind kind = static_cast<Kind>(index);
    const QRectF circle(slop + index * (diameter + spacing), slop, diameter, diameter);
    QPainterPath path;
    path.addEllipse(circle);
    painter.fillPath(path, greyed
                               ? DesignTokens::quaternaryLabel(ThemeManager::shared().isDarkMode())
                               : buttonColor(kind));
    if (hover_->isHovering()) {
      const QRectF glyph(circle.center() - QPointF(3.5, 3.5), QSizeF(7, 7));
      Icons::paint(painter, glyphName(kind), glyph, QColor::fromRgbF(0, 0, 0, 0.55), 3);
    }
    if (pressed_ == kind) painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.18));
    // A hairline border just inside the circle's edge.
    const QRectF inner = circle.adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.1), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(inner);
  }
}

void WindowTrafficLights::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  downIndex_ = buttonIndex(event->position());
  setPressed(downIndex_);
}

void WindowTrafficLights::mouseMoveEvent(QMouseEvent* event) {
  // Accepted so that a drag on the buttons never reaches a parent that moves the window.
  event->accept();
  if (!(event->buttons() & Qt::LeftButton)) return;
  const std::optional<int> index = buttonIndex(event->position());
  setPressed(index && downIndex_ && *index == *downIndex_ ? downIndex_ : std::nullopt);
}

void WindowTrafficLights::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const std::optional<int> index = buttonIndex(event->position());
  const std::optional<int> down = downIndex_;
  downIndex_.reset();
  setPressed(std::nullopt);
  if (index && down && *index == *down) perform(*index, event->modifiers());
}

void WindowTrafficLights::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) update();
  QWidget::changeEvent(event);
}

void WindowTrafficLights::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWidget* window = mainWindow()) setFullScreen(window->isFullScreen());
}

bool WindowTrafficLights::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
    const auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->objectName() == mainWindowName)
      setFullScreen(window->isFullScreen());
  }
  return false;
}

void WindowTrafficLights::setFullScreen(bool fullScreen) {
  if (fullScreen == isFullScreen_) return;
  isFullScreen_ = fullScreen;
  update();
}

void WindowTrafficLights::setPressed(std::optional<int> index) {
  const std::optional<Kind> kind = index ? kindFromIndex(*index) : std::nullopt;
  if (kind == pressed_) return;
  pressed_ = kind;
  update();
}
