#include "chat/list/LiveStatusLine.h"

#include "chat/list/ChatBubbleItems.h"
#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ShimmerText.h"
#include "chat/ui/StreamFrameClock.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

LiveStatusLine::LiveStatusLine(const ChatMessage& message, const ChatRowContext& context,
                               QWidget* parent)
    : QWidget(parent),
      message_(message),
      context_(context),
      secondTimer_(new QTimer(this)),
      slowTimer_(new QTimer(this)) {
  auto* row = kitRow(this, {}, 4);
  const SemanticColors& colors = SemanticColors::forDarkMode(context_.theme.isDarkMode());
  shimmer_ = new ShimmerText({}, appFont(15), colors.statusTextColor,
                             context_.theme.currentTheme().primary, context_.appearance,
                             context_.now, this);
  duration_ = new QLabel(this);
  duration_->setFont(appFont(15));
  // The app font's digits differ in width; a fixed minimum keeps the line from jittering.
  duration_->setMinimumWidth(duration_->fontMetrics().horizontalAdvance(QStringLiteral("00m00s")));
  row->addWidget(shimmer_);
  row->addWidget(duration_);
  row->addStretch();
  secondTimer_->setInterval(1000);
  // The duration's second is drawn in the next frame of the streaming text, not in one of its own.
  connect(secondTimer_, &QTimer::timeout, this,
          [this] { StreamFrameClock::common().atNextTick(this, [this] { refresh(); }); });
  slowTimer_->setSingleShot(true);
  slowTimer_->setInterval(slowHintMSecs);
  connect(slowTimer_, &QTimer::timeout, this, &LiveStatusLine::slowHintElapsed);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &LiveStatusLine::refresh);
  phaseKey_ = ChatBubbleItems::livePhaseKey(message_);
  slowTimer_->start();
  refresh();
}

void LiveStatusLine::setMessage(const ChatMessage& message) {
  message_ = message;
  const QString key = ChatBubbleItems::livePhaseKey(message_);
  if (key != phaseKey_) {
    // A new phase waits its own 8 seconds before the slow hint.
    phaseKey_ = key;
    slowHint_ = false;
    slowTimer_->start();
  }
  refresh();
}

void LiveStatusLine::slowHintElapsed() {
  slowHint_ = true;
  refresh();
}

QString LiveStatusLine::statusText() const {
  return ChatBubbleItems::liveStatusText(message_, slowHint_).value_or(QString());
}

QString LiveStatusLine::durationText() const {
  const double elapsed = std::max<qint64>(0, message_.timestamp.msecsTo(context_.now())) / 1000.0;
  return ActivityTrackText::formatStepDuration(elapsed);
}

void LiveStatusLine::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once a second, on the second of the reply's start.
  const qint64 sinceStart = std::max<qint64>(0, message_.timestamp.msecsTo(context_.now()));
  QTimer::singleShot(int(1000 - sinceStart % 1000), this, [this] {
    if (isVisible()) secondTimer_->start();
    refresh();
  });
  refresh();
}

void LiveStatusLine::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  secondTimer_->stop();
}

void LiveStatusLine::refresh() {
  const SemanticColors& colors = SemanticColors::forDarkMode(context_.theme.isDarkMode());
  const QString status = statusText();
  shimmer_->setVisible(!status.isEmpty());
  shimmer_->setText(status);
  // Colours are set only when they change: every set repaints, and a streaming reply calls
  // this at every chunk.
  const QColor highlight = context_.theme.currentTheme().primary;
  if (colors.statusTextColor != shimmerBase_ || highlight != shimmerHighlight_) {
    shimmerBase_ = colors.statusTextColor;
    shimmerHighlight_ = highlight;
    shimmer_->setColors(shimmerBase_, shimmerHighlight_);
  }
  QColor durationColor = colors.statusTextColor;
  durationColor.setAlphaF(status.isEmpty() ? 0.4 : 0.6);
  if (duration_->palette().color(QPalette::WindowText) != durationColor) {
    QPalette palette = duration_->palette();
    palette.setColor(QPalette::WindowText, durationColor);
    duration_->setPalette(palette);
  }
  duration_->setText(durationText());
}
