#include "bridge/BrowserBridgeBar.h"

#include "bridge/BrowserBridgeService.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr double kLifetimeSeconds = 1800;

// A text button in the plain style: the label alone, in the accent colour.
KitSymbolButton* barTextButton(const QString& text, ThemeManager& theme, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setText(text);
  button->setLookSource([button, &theme] {
    const QFont font = appFont(11, QFont::DemiBold);
    const QColor accent = theme.currentTheme().primary;
    return KitSymbolButton::Look{.symbolSize = 0,
                                 .font = font,
                                 .colour = button->isEnabled() ? accent : withOpacity(accent, 0.4),
                                 .padX = 1,
                                 .height = QFontMetrics(font).height() + 2,
                                 .spacing = 0};
  });
  return button;
}

// A small cross on a faint disc of the secondary text colour.
KitSymbolButton* barCloseButton(const QString& label, ThemeManager& theme, QWidget* parent) {
  return KitSymbolButton::closeButton(
      15, 9, label,
      [&theme](KitSymbolButton::Look& look) {
        const QColor secondary = SemanticColors::forDarkMode(theme.isDarkMode()).textSecondary;
        look.face = withOpacity(secondary, 0.12);
        look.colour = secondary;
      },
      parent);
}

}  // namespace

BrowserBridgeBar::BrowserBridgeBar(BrowserBridgeService& bridge, ThemeManager& theme,
                                   QWidget* parent)
    : QWidget(parent), bridge_(bridge), theme_(theme) {
  setObjectName(QStringLiteral("BrowserBridgeBar"));
  auto* row = kitRow(this, {12, 8, 12, 2}, 0);
  capsule_ = new QWidget(this);
  auto* items = kitRow(capsule_, {10, 5, 8, 5}, 6);
  icon_ = new QLabel(capsule_);
  label_ = new QLabel(capsule_);
  label_->setFont(appFont(12, QFont::DemiBold));
  auto* takeOver = barTextButton(QStringLiteral("接到这里"), theme_, capsule_);
  takeOver->setObjectName(QStringLiteral("BrowserBridgeTakeOver"));
  auto* accept = barTextButton(QStringLiteral("接进这次会话"), theme_, capsule_);
  accept->setObjectName(QStringLiteral("BrowserBridgeAccept"));
  auto* release = barCloseButton(QStringLiteral("立刻解除接管"), theme_, capsule_);
  release->setObjectName(QStringLiteral("BrowserBridgeRelease"));
  auto* dismiss = barCloseButton(QStringLiteral("这次不用"), theme_, capsule_);
  dismiss->setObjectName(QStringLiteral("BrowserBridgeDismiss"));
  takeOverButton_ = takeOver;
  acceptButton_ = accept;
  releaseButton_ = release;
  dismissButton_ = dismiss;
  for (QWidget* item : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(label_),
                        takeOverButton_, releaseButton_, acceptButton_, dismissButton_})
    items->addWidget(item, 0, Qt::AlignVCenter);
  row->addWidget(capsule_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  connect(takeOver, &QAbstractButton::clicked, this, &BrowserBridgeBar::takeOver);
  connect(accept, &QAbstractButton::clicked, this, &BrowserBridgeBar::takeOver);
  connect(release, &QAbstractButton::clicked, this, &BrowserBridgeBar::release);
  connect(dismiss, &QAbstractButton::clicked, this, &BrowserBridgeBar::dismiss);

  for (const auto signal :
       {&BrowserBridgeService::bindingChanged, &BrowserBridgeService::extensionConnectedChanged,
        &BrowserBridgeService::takeoverHintSessionIDChanged,
        &BrowserBridgeService::effectiveActionsChanged})
    connect(&bridge_, signal, this, &BrowserBridgeBar::rebuild);
  connect(&theme_, &ThemeManager::themeChanged, this, &BrowserBridgeBar::rebuild);
  // The remaining minutes move on by themselves.
  clock_ = new QTimer(this);
  clock_->setInterval(15000);
  connect(clock_, &QTimer::timeout, this, &BrowserBridgeBar::rebuild);
  rebuild();
}

void BrowserBridgeBar::setCurrentSessionID(const std::optional<QString>& sessionID) {
  currentSessionID_ = sessionID;
  rebuild();
}

QString BrowserBridgeBar::remainingText(const QDateTime& expiresAt, const QDateTime& now) {
  const qint64 seconds = std::max<qint64>(0, now.secsTo(expiresAt));
  const qint64 minutes = seconds / 60;
  if (minutes < 1) return QStringLiteral("不到 1 分");
  return QString::number(minutes) + QStringLiteral(" 分");
}

QString BrowserBridgeBar::actionsSummary(const QStringList& effectiveActions) {
  if (effectiveActions.isEmpty()) return QStringLiteral("尚未与扩展握手");
  return QStringLiteral("本次可用动作：") + effectiveActions.join(QStringLiteral("、"));
}

BrowserBridgeBar::Form BrowserBridgeBar::formFor(
    const std::optional<BrowserBridgeBinding>& binding, bool extensionConnected,
    const std::optional<QString>& currentSessionID,
    const std::optional<QString>& takeoverHintSessionID) {
  if (binding) {
    return currentSessionID && *currentSessionID == binding->sessionID ? Form::boundHere
                                                                       : Form::boundElsewhere;
  }
  if (extensionConnected && currentSessionID && !currentSessionID->isEmpty() &&
      takeoverHintSessionID == currentSessionID)
    return Form::request;
  return Form::hidden;
}

QString BrowserBridgeBar::text() const {
  return form_ == Form::hidden ? QString() : label_->text();
}

QColor BrowserBridgeBar::tint() const {
  if (form_ == Form::boundElsewhere) return SystemColors::forDarkMode(theme_.isDarkMode()).orange;
  return theme_.currentTheme().primary;
}

void BrowserBridgeBar::rebuild() {
  form_ = formFor(bridge_.binding(), bridge_.extensionConnected(), currentSessionID_,
                  bridge_.takeoverHintSessionID());
  setVisible(form_ != Form::hidden);
  if (form_ == Form::hidden) {
    clock_->stop();
    return;
  }
  const Theme& theme = theme_.currentTheme();
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, theme.text);
  label_->setPalette(palette);
  icon_->setPixmap(Icons::pixmap(QStringLiteral("globe.badge.chevron.backward"), tint(), 13,
                                 devicePixelRatioF()));
  takeOverButton_->setVisible(form_ == Form::boundElsewhere);
  releaseButton_->setVisible(form_ == Form::boundHere);
  acceptButton_->setVisible(form_ == Form::request);
  acceptButton_->setEnabled(currentSessionID_.has_value());
  dismissButton_->setVisible(form_ == Form::request);
  switch (form_) {
    case Form::boundHere:
      label_->setText(QStringLiteral("浏览器已接管 · 剩余 ") +
                      remainingText(bridge_.binding()->expiresAt, QDateTime::currentDateTimeUtc()));
      if (!clock_->isActive()) clock_->start();
      break;
    case Form::boundElsewhere:
      label_->setText(QStringLiteral("浏览器接管在另一个会话"));
      clock_->stop();
      break;
    case Form::request:
      label_->setText(QStringLiteral("助手需要你的浏览器"));
      clock_->stop();
      break;
    case Form::hidden:
      break;
  }
  setToolTip(form_ == Form::boundElsewhere ? QString()
                                           : actionsSummary(bridge_.effectiveActions()));
  update();
}

void BrowserBridgeBar::takeOver() {
  if (!currentSessionID_) return;
  bridge_.unbind(QStringLiteral("rebind"));
  bridge_.bind(*currentSessionID_, QStringLiteral("Velto 会话"), kLifetimeSeconds);
}

void BrowserBridgeBar::release() {
  bridge_.unbind(QStringLiteral("user"));
}

void BrowserBridgeBar::dismiss() {
  QTimer::singleShot(0, &bridge_, [bridge = &bridge_] { bridge->clearTakeoverHint(); });
}

void BrowserBridgeBar::paintEvent(QPaintEvent*) {
  if (form_ == Form::hidden) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(capsule_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = shape.height() / 2;
  painter.setBrush(withOpacity(tint(), 0.10));
  painter.setPen(QPen(withOpacity(tint(), 0.28), 1));
  painter.drawRoundedRect(shape, radius, radius);
}
