#include "ui/WindowControls.h"

#include "platform/SystemAppearance.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"
#include "ui/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

QString controlKindName(WindowControls::Kind kind) {
  switch (kind) {
    case WindowControls::Kind::minimize:
      return QStringLiteral("minimize");
    case WindowControls::Kind::maximize:
      return QStringLiteral("maximize");
    case WindowControls::Kind::close:
      break;
  }
  return QStringLiteral("close");
}

QString controlLabel(WindowControls::Kind kind, bool maximized) {
  switch (kind) {
    case WindowControls::Kind::minimize:
      return QStringLiteral("最小化");
    case WindowControls::Kind::maximize:
      return maximized ? QStringLiteral("还原") : QStringLiteral("最大化");
    case WindowControls::Kind::close:
      break;
  }
  return QStringLiteral("关闭");
}

// Whether the row a button sits in draws its symbols at full strength.
bool drawsActive(const QWidget& button) {
  const auto* row = qobject_cast<const WindowControls*>(button.parentWidget());
  return row ? row->drawsActive() : button.window()->isActiveWindow();
}

// One symbol button: a round fill under the pointer (red for close) and a thin monochrome
// glyph, fainter while its window is inactive.
class WindowControlButton : public QAbstractButton {
 public:
  WindowControlButton(WindowControls::Kind kind, QWidget* parent)
      : QAbstractButton(parent), kind_(kind) {
    setObjectName(QStringLiteral("window-") + controlKindName(kind));
    setFixedSize(WindowControls::buttonSize, WindowControls::buttonSize);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(controlLabel(kind, false));
    setAccessibleName(controlLabel(kind, false));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeManager::shared().currentTheme();
    const bool hovered = underMouse();
    const bool maximized = window()->isMaximized() || window()->isFullScreen();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor ink = drawsActive(*this) || hovered ? theme.label : theme.tertiaryLabel;
    if (hovered || isDown()) {
      if (kind_ == WindowControls::Kind::close) {
        painter.setBrush(isDown() ? theme.systemRed.darker(115) : theme.systemRed);
        ink = Qt::white;
      } else {
        painter.setBrush(isDown() ? theme.selectionFill : theme.hoverFill);
      }
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(disc);
    }
    QPen pen(ink, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = disc.center();
    constexpr qreal r = 4;
    switch (kind_) {
      case WindowControls::Kind::minimize:
        painter.drawLine(QPointF(c.x() - r, c.y() + 0.5), QPointF(c.x() + r, c.y() + 0.5));
        break;
      case WindowControls::Kind::maximize:
        if (maximized) {
          painter.drawRect(QRectF(c.x() - r, c.y() - r + 2, 2 * r - 2, 2 * r - 2));
          QPainterPath back;
          back.moveTo(c.x() - r + 2, c.y() - r + 2);
          back.lineTo(c.x() - r + 2, c.y() - r);
          back.lineTo(c.x() + r, c.y() - r);
          back.lineTo(c.x() + r, c.y() + r - 2);
          back.lineTo(c.x() + r - 2, c.y() + r - 2);
          painter.drawPath(back);
        } else {
          painter.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        }
        break;
      case WindowControls::Kind::close:
        painter.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        painter.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
        break;
    }
  }

 private:
  WindowControls::Kind kind_;
};

// The menu button: three short lines on the same round hover fill.
class WindowMenuButton : public QAbstractButton {
 public:
  explicit WindowMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("window-menu"));
    setFixedSize(WindowControls::buttonSize, WindowControls::buttonSize);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(WindowControls::menuLabel);
    setAccessibleName(WindowControls::menuLabel);
    setShortcut(QKeySequence(Qt::Key_F10));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeManager::shared().currentTheme();
    const bool hovered = underMouse();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hovered || isDown()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(isDown() ? theme.selectionFill : theme.hoverFill);
      painter.drawEllipse(disc);
    }
    QPen pen(drawsActive(*this) || hovered ? theme.label : theme.tertiaryLabel, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF c = disc.center();
    constexpr qreal r = 4.5;
    for (qreal dy : {-3.5, 0.0, 3.5})
      painter.drawLine(QPointF(c.x() - r, c.y() + dy), QPointF(c.x() + r, c.y() + dy));
  }
};

}  // namespace

WindowControls::Layout WindowControls::defaultLayout() {
  return {Side::right, {Kind::minimize, Kind::maximize, Kind::close}};
}

WindowControls::Layout WindowControls::parseLayout(const QString& text) {
  QString value = text.trimmed();
  // gsettings prints the value quoted.
  if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
    value = value.mid(1, value.size() - 2);
  const QStringList sides = value.split(QLatin1Char(':'));
  const auto kindsOf = [](const QString& part) {
    QList<Kind> kinds;
    for (const QString& name : part.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const QString trimmed = name.trimmed();
      for (Kind kind : {Kind::minimize, Kind::maximize, Kind::close})
        if (trimmed == controlKindName(kind) && !kinds.contains(kind)) kinds.append(kind);
    }
    return kinds;
  };
  const QList<Kind> right = sides.size() > 1 ? kindsOf(sides.at(1)) : QList<Kind>();
  if (!right.isEmpty()) return {Side::right, right};
  const QList<Kind> left = kindsOf(sides.value(0));
  if (!left.isEmpty()) return {Side::left, left};
  return defaultLayout();
}

WindowControls::WindowControls(QWidget* parent, SystemAppearance* desktop)
    : QWidget(parent), desktop_(desktop ? *desktop : SystemAppearance::shared()) {
  setObjectName(QStringLiteral("WindowControls"));
  kitRow(this, {}, spacing);
  menuButton_ = new WindowMenuButton(this);
  menuButton_->hide();
  connect(menuButton_, &QAbstractButton::clicked, this, &WindowControls::openMenu);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this,
          qOverload<>(&QWidget::update));
  // Before its first activation the row's strength follows whether another window is active.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
    if (!activatedSinceShown_) update();
  });
  connect(&desktop_, &SystemAppearance::changed, this, &WindowControls::followDesktop);
  followDesktop();
}

void WindowControls::followDesktop() {
  setButtonLayout(parseLayout(desktop_.windowButtonLayout()));
}

void WindowControls::setButtonLayout(const Layout& layout) {
  if (layout == layout_ && !buttons_.isEmpty()) return;
  layout_ = layout;
  qDeleteAll(buttons_);
  buttons_.clear();
  for (Kind kind : layout_.kinds) {
    auto* button = new WindowControlButton(kind, this);
    connect(button, &QAbstractButton::clicked, this, [this, kind] { perform(kind); });
    this->layout()->addWidget(button);
    buttons_.append(button);
  }
  placeMenuButton();
  adjustSize();
  Q_EMIT layoutChanged();
}

void WindowControls::placeMenuButton() {
  auto* row = static_cast<QBoxLayout*>(layout());
  row->removeWidget(menuButton_);
  row->insertWidget(layout_.side == Side::right ? 0 : row->count(), menuButton_);
  menuButton_->setVisible(menuWanted());
}

bool WindowControls::menuWanted() const {
  const QWidget* host = window();
  return host != this &&
         (!host->actions().isEmpty() || host->property(menuPromisedProperty).toBool());
}

void WindowControls::openMenu() {
  const QList<QAction*> actions = window()->actions();
  if (actions.isEmpty()) return;
  auto* menu = new KitMenu(this);
  menu->setObjectName(QStringLiteral("windowMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(actions);
  menu->popupAt(menuButton_);
}

QAbstractButton* WindowControls::button(Kind kind) const {
  const qsizetype index = layout_.kinds.indexOf(kind);
  return index < 0 ? nullptr : buttons_.at(index);
}

void WindowControls::perform(Kind kind) {
  QWidget* target = window();
  switch (kind) {
    case Kind::minimize:
      target->showMinimized();
      break;
    case Kind::maximize:
      if (target->isMaximized())
        target->showNormal();
      else
        target->showMaximized();
      break;
    case Kind::close:
      target->close();
      break;
  }
}

bool WindowControls::drawsActive() const {
  const QWidget* host = window();
  if (host->isActiveWindow()) return true;
  return !activatedSinceShown_ && !QApplication::activeWindow();
}

void WindowControls::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  activatedSinceShown_ = window()->isActiveWindow();
  // The symbols follow their window's activation and the maximise glyph its state, the menu
  // button the window's actions.
  window()->removeEventFilter(this);
  window()->installEventFilter(this);
  refreshMenuButton();
}

void WindowControls::refreshMenuButton() {
  const bool wanted = menuWanted();
  if (menuButton_->isVisibleTo(this) == wanted) return;
  menuButton_->setVisible(wanted);
  adjustSize();
  Q_EMIT layoutChanged();
}

bool WindowControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() &&
      (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
    QMetaObject::invokeMethod(this, &WindowControls::refreshMenuButton, Qt::QueuedConnection);
  if (watched == window() && event->type() == QEvent::ActivationChange &&
      window()->isActiveWindow())
    activatedSinceShown_ = true;
  if (watched == window() &&
      (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)) {
    if (QAbstractButton* maximize = button(Kind::maximize)) {
      const QString name = controlLabel(Kind::maximize, window()->isMaximized());
      maximize->setAccessibleName(name);
      maximize->setToolTip(name);
    }
    for (QAbstractButton* b : std::as_const(buttons_)) b->update();
  }
  return QWidget::eventFilter(watched, event);
}
