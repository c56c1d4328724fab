#include "app/launch/MainWindowFrame.h"

#include "app/launch/MainWindowChrome.h"
#include "core/AppLogger.h"
#include "platform/SettingsStore.h"
#include "ui/KitMenu.h"
#include "ui/WindowControls.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyleHints>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

MainWindowFrame::MainWindowFrame(SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings_(settings) {
  setObjectName(identifier);
  setWindowTitle(QStringLiteral("Velto"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The app attaches its commands once it is up, a moment after the first frame: the menu
  // button beside the window's buttons is drawn with that frame rather than after it.
  setProperty(WindowControls::menuPromisedProperty, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frameSave_.setSingleShot(true);
  frameSave_.setInterval(frameSaveDelay);
  connect(&frameSave_, &QTimer::timeout, this, &MainWindowFrame::saveFrame);
  const QScreen* screen = QGuiApplication::primaryScreen();
  setGeometry(initialFrame(screen ? screen->availableGeometry() : QRect()));
  restoreFrame();
}

MainWindowFrame::~MainWindowFrame() {
  saveFrame();
}

QRect MainWindowFrame::initialFrame(const QRect& available) {
  const QRect area = available.isEmpty() ? QRect(0, 0, 1280, 800) : available;
  const int width = std::max(std::min(area.width() - 40, 1200), 900);
  const int height = std::max(std::min(area.height() - 40, 760), 600);
  QRect frame(0, 0, width, height);
  frame.moveCenter(area.center());
  return frame;
}

void MainWindowFrame::placeWindowControls(WindowControls& controls, int hostWidth) {
  const bool right = controls.buttonLayout().side == WindowControls::Side::right;
  controls.adjustSize();
  controls.move(right ? hostWidth - controls.width() - controlsMargin : controlsMargin,
                (dragStripHeight - controls.height()) / 2);
  controls.raise();
}

void MainWindowFrame::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_.data();
  content_ = content;
  if (!content) return;
  layout()->addWidget(content);
  content->show();
}

QWidget* MainWindowFrame::takeContent() {
  QWidget* content = content_;
  content_ = nullptr;
  if (content) layout()->removeWidget(content);
  return content;
}

void MainWindowFrame::restoreFrame() {
  const QStringList parts = settings_.value(frameKey).toString().split(QLatin1Char(','));
  if (parts.size() != 4) return;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].toInt(&ok);
    if (!ok) return;
  }
  const QRect frame(values[0], values[1], values[2], values[3]);
  // A frame left on a screen that is gone would open the window out of reach.
  const bool onScreen = std::any_of(
      QGuiApplication::screens().cbegin(), QGuiApplication::screens().cend(),
      [&](const QScreen* screen) { return screen->availableGeometry().intersects(frame); });
  if (frame.isValid() && onScreen) setGeometry(frame);
}

void MainWindowFrame::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !windowHandle() || isFullScreen()) return;
  const QPoint at = event->position().toPoint();
  Qt::Edges edges;
  if (at.x() < resizeMargin) edges |= Qt::LeftEdge;
  if (at.x() >= width() - resizeMargin) edges |= Qt::RightEdge;
  if (at.y() < resizeMargin) edges |= Qt::TopEdge;
  if (at.y() >= height() - resizeMargin) edges |= Qt::BottomEdge;
  if (edges)
    windowHandle()->startSystemResize(edges);
  else if (at.y() < dragStripHeight)
    pressInStrip_ = at;
}

void MainWindowFrame::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  // The move starts only once the press is a drag: a desktop whose move began on a bare click
  // never sees that click's release, and the window then follows the pointer with no button held.
  if (!pressInStrip_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint moved = event->position().toPoint() - *pressInStrip_;
  if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
  pressInStrip_.reset();
  if (startMove)
    startMove();
  else if (windowHandle())
    windowHandle()->startSystemMove();
}

void MainWindowFrame::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) pressInStrip_.reset();
}

void MainWindowFrame::contextMenuEvent(QContextMenuEvent* event) {
  if (event->pos().y() >= dragStripHeight || actions().isEmpty())
    return QWidget::contextMenuEvent(event);
  // The strip's menu opens at the pointer and answers through its actions, without an event
  // loop of its own.
  auto* menu = new KitMenu(this);
  menu->setObjectName(QStringLiteral("titleStripMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(actions());
  menu->popup(event->globalPos());
}

void MainWindowFrame::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  rememberNormalFrame();
}

void MainWindowFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rememberNormalFrame();
}

void MainWindowFrame::rememberNormalFrame() {
  if (isFullScreen()) return;
  normalFrame_ = geometry();
  if (!isVisible() || isMaximized() || isMinimized()) return;
  unsavedFrame_ = geometry();
  frameSave_.start();
}

void MainWindowFrame::saveFrame() {
  frameSave_.stop();
  const std::optional<QRect> frame = std::exchange(unsavedFrame_, std::nullopt);
  if (!frame) return;
  settings_.setValue(frameKey, QStringLiteral("%1,%2,%3,%4")
                                   .arg(frame->x())
                                   .arg(frame->y())
                                   .arg(frame->width())
                                   .arg(frame->height()));
}

void MainWindowFrame::focusFirstField() {
  const auto isField = [](const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
  };
  if (isField(focusWidget())) return;
  for (QWidget* widget = nextInFocusChain(); widget && widget != this;
       widget = widget->nextInFocusChain()) {
    if (isField(widget) && widget->isVisible() && widget->isEnabled() &&
        (widget->focusPolicy() & Qt::TabFocus)) {
      widget->setFocus(Qt::ActiveWindowFocusReason);
      return;
    }
  }
}

void MainWindowFrame::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
      !std::exchange(activatedOnce_, true))
    focusFirstField();
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  const bool was = change->oldState() & Qt::WindowFullScreen;
  const bool now = isFullScreen();
  AppLogger& logger = AppLogger::shared();
  if (!was && now && normalFrame_) {
    frameBeforeFullScreen_ = normalFrame_;
    logger.log(QStringLiteral("Window"),
               QStringLiteral("进全屏前记下 ") + MainWindowChrome::frameText(*normalFrame_));
    return;
  }
  if (!was || now) return;
  const std::optional<QRect> remembered = std::exchange(frameBeforeFullScreen_, std::nullopt);
  const QVariant setting = settings_.value(MainWindowChrome::restoreFrameKey);
  // Only a stored false turns the replay off (the store gives a Boolean back as its text).
  const bool replay = !(setting.isValid() && setting.toString() == QStringLiteral("false"));
  const QRect current = geometry();
  if (!replay) {
    logger.log(QStringLiteral("Window"), QStringLiteral("退全屏回放被开关关掉 AppKit还的=") +
                                             MainWindowChrome::frameText(current));
    return;
  }
  const auto target = MainWindowChrome::frameToRestore(remembered, current, replay);
  if (!target) return;
  logger.log(QStringLiteral("Window"),
             QStringLiteral("退全屏 AppKit还的=") + MainWindowChrome::frameText(current) +
                 QStringLiteral(" 进全屏前=") + MainWindowChrome::frameText(*target) +
                 QStringLiteral(" → 回放"));
  setGeometry(*target);
}
