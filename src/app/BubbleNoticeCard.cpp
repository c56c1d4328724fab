#include "app/BubbleNoticeCard.h"

#include "state/BubbleColor.h"
#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

QString symbolName(BubbleColor color) {
  switch (color) {
    case BubbleColor::success:
      return QStringLiteral("checkmark.circle");
    case BubbleColor::warning:
      return QStringLiteral("exclamationmark.triangle");
    case BubbleColor::error:
      return QStringLiteral("exclamationmark.circle");
    case BubbleColor::info:
      break;
  }
  return QStringLiteral("info.circle");
}


}  // namespace

BubbleNoticeCard::BubbleNoticeCard(const QString& text, BubbleColor color, QWidget* parent)
    : UpdateBannerCard(Shape::card, parent), color_(color) {
  setObjectName(QStringLiteral("bubble-notice"));
  auto* row = UpdateBannerCard::lineRow(this);
  symbol_ = new QLabel(this);
  symbol_->setObjectName(QStringLiteral("bubble-notice-symbol"));
  row->addWidget(symbol_);
  text_ = UpdateBannerCard::lineText(text, DesignTokens::formTextFont(), this);
  text_->setObjectName(QStringLiteral("bubble-notice-text"));
  row->addWidget(text_, 1);
  dismiss_ = new QPushButton(QStringLiteral("知道了"), this);
  dismiss_->setObjectName(QStringLiteral("bubble-notice-dismiss"));
  dismiss_->setFlat(true);
  dismiss_->setFont(DesignTokens::formTextFont());
  dismiss_->setCursor(Qt::PointingHandCursor);
  UpdateBannerCard::fitToLine({dismiss_});
  row->addWidget(dismiss_);
  connect(dismiss_, &QPushButton::clicked, this, &BubbleNoticeCard::dismissed);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, &BubbleNoticeCard::refresh);
  refresh();
}

QString BubbleNoticeCard::lineOf(const QString& message) {
  static const QRegularExpression breaks(QStringLiteral("\\s*\\n\\s*"));
  return QString(message).replace(breaks, QStringLiteral(" ")).trimmed();
}

void BubbleNoticeCard::refresh() {
  const Theme& theme = ThemeManager::shared().currentTheme();
  symbol_->setPixmap(
      Icons::pixmap(symbolName(color_), theme.bubble(color_).text, 16, devicePixelRatioF()));
  QPalette palette = text_->palette();
  palette.setColor(QPalette::WindowText, theme.label);
  text_->setPalette(palette);
}
