#include "chat/ui/CloudPCChip.h"

#include "chat/engine/ChatEngine.h"
#include "chat/ui/CloudPCConsent.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 24;
constexpr int kChipPadX = 8;
constexpr int kSymbol = 11;
constexpr int kClose = 18;
constexpr int kChipSpacing = 4;

}  // namespace

CloudPCChip::CloudPCChip(CloudPCConsent& consent, WebSocketChatService& engine, ThemeManager& theme,
                         QWidget* parent)
    : QWidget(parent),
      consent_(consent),
      engine_(engine),
      theme_(theme),
      close_(KitSymbolButton::closeButton(kClose, 11, QStringLiteral("关闭云电脑"),
                                          [&theme](KitSymbolButton::Look& look) {
                                            look.colour = theme.currentTheme().primary;
                                            look.lineWidth = 3;
                                          },
                                          this)) {
  setObjectName(QStringLiteral("CloudPCChip"));
  setToolTip(QStringLiteral("这个对话允许 AI 开云电脑（按开机时长扣原力）"));
  close_->setToolTip(QStringLiteral("关闭云电脑：下一条消息时关机，之后 AI 需要时会再问你"));
  setFixedSize(sizeHint());
  close_->move(width() - kChipPadX - kClose, (kHeight - kClose) / 2);
  connect(close_, &QAbstractButton::clicked, this,
          [this] { consent_.setConsent(false, engine_.currentSessionId()); });
  connect(&consent_, &CloudPCConsent::revisionChanged, this, [this] { sync(); });
  connect(&engine_, &WebSocketChatService::currentSessionIdChanged, this, [this] { sync(); });
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  sync();
}

bool CloudPCChip::shouldShow() const {
  return consent_.isOn(engine_.currentSessionId());
}

void CloudPCChip::sync() {
  setVisible(shouldShow());
}

QSize CloudPCChip::sizeHint() const {
  const int text =
      QFontMetrics(appFont(11, QFont::Medium)).horizontalAdvance(QStringLiteral("云电脑"));
  return {kChipPadX + kSymbol + kChipSpacing + text + kChipSpacing + kClose + kChipPadX, kHeight};
}

void CloudPCChip::paintEvent(QPaintEvent*) {
  const QColor primary = theme_.currentTheme().primary;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
  QColor fill = primary;
  fill.setAlphaF(0.12);
  painter.fillPath(capsule, fill);
  Icons::paint(painter, QStringLiteral("desktopcomputer"),
               QRectF(kChipPadX, (kHeight - kSymbol) / 2.0, kSymbol, kSymbol), primary, 2.5);
  painter.setFont(appFont(11, QFont::Medium));
  painter.setPen(primary);
  painter.drawText(QRect(kChipPadX + kSymbol + kChipSpacing, 0, width(), kHeight), Qt::AlignVCenter,
                   QStringLiteral("云电脑"));
}
