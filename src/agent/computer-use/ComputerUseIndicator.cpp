#include "agent/computer-use/ComputerUseIndicator.h"

#include "agent/server/NativeActionLimits.h"
#include "ui/AppFont.h"
#include "ui/SystemColors.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>

ComputerUseIndicator::ComputerUseIndicator(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                          Qt::X11BypassWindowManagerHint),
      linger_(new QTimer(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(text());
  setFont(appFont(13, QFont::Medium));
  const QFontMetrics metrics(font());
  setFixedSize(metrics.horizontalAdvance(text()) + 40, metrics.height() + 16);
  linger_->setSingleShot(true);
  linger_->setInterval(NativeActionLimits::indicatorLinger);
  connect(linger_, &QTimer::timeout, this, [this] {
    if (running_ == 0) hide();
  });
}

QString ComputerUseIndicator::text() {
  return QStringLiteral("AI 正在操控电脑");
}

void ComputerUseIndicator::setOperating(bool operating) {
  QMetaObject::invokeMethod(
      this, [this, operating] { apply(operating); }, Qt::QueuedConnection);
}

void ComputerUseIndicator::apply(bool operating) {
  running_ = std::max(0, running_ + (operating ? 1 : -1));
  if (running_ > 0) {
    linger_->stop();
    place();
    show();
    raise();
  } else {
    linger_->start();
  }
}

void ComputerUseIndicator::place() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center().x() - width() / 2, area.top() + 8);
}

void ComputerUseIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath pill;
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  pill.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
  QColor fill = SystemColors::light().red;
  fill.setAlpha(235);
  painter.fillPath(pill, fill);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text());
}
