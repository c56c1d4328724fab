#include "account/DailyQuotaCard.h"

#include "account/UsageLabel.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFill.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

// Row one of the card: symbol, big number, caption and limit on one text baseline, which a
// box layout of separate labels cannot give.
class DailyQuotaHeadline : public QWidget {
 public:
  DailyQuotaHeadline(const DailyQuotaCard& card, QWidget* parent) : QWidget(parent), card_(card) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(QFontMetricsF(appFont(36, QFont::DemiBold)).height())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    card_.paintHeadline(painter, QRectF(rect()));
  }

 private:
  const DailyQuotaCard& card_;
};

namespace {

// The allowance bar: blue at 12 % the full width, the day's share in front.
class DailyQuotaBar : public QWidget {
 public:
  DailyQuotaBar(const DailyQuotaCard& card, ThemeManager& theme, QWidget* parent)
      : QWidget(parent), card_(card), theme_(theme) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 3,
                    UsageInks::faded(UsageInks::system(&SystemColors::blue), 0.12)(theme_));
    const qreal filled = width() * card_.barFill();
    if (filled <= 0) return;
    painter.setBrush(card_.alarmColor());
    painter.drawRoundedRect(QRectF(0, 0, filled, height()), std::min(3.0, filled / 2),
                            std::min(3.0, filled / 2));
  }

 private:
  const DailyQuotaCard& card_;
  ThemeManager& theme_;
};

}  // namespace

DailyQuotaCard::Quota DailyQuotaCard::quota(const ForceUsageStats& stats) {
  Quota quota;
  quota.unlimited = stats.isUnlimited.value_or(!stats.dailyForceLimit.has_value());
  quota.hasLimit = !quota.unlimited && stats.dailyForceLimit.value_or(0) >= 1;
  quota.remaining = stats.dailyForceRemaining.value_or(0);
  if (quota.hasLimit) {
    const double ratio = double(stats.todayForceUsed) / double(*stats.dailyForceLimit);
    const double capped = std::min(ratio, 1.0);
    quota.nearLimit = ratio >= 0 && capped > 0.85;
    quota.fill = ratio >= 0 ? capped : 0;
  }
  quota.percent = qint64(std::trunc(quota.fill * 100));
  return quota;
}

DailyQuotaCard::DailyQuotaCard(ThemeManager& theme, QWidget* parent)
    : UsagePanel(theme, 12, UsageInks::system(&SystemColors::controlBackground), parent),
      headline_(new DailyQuotaHeadline(*this, this)),
      bar_(new DailyQuotaBar(*this, theme, this)),
      usedRow_(new QWidget(this)),
      used_(new UsageLabel(theme, appFont(10), UsageInks::role(&Theme::secondaryLabel), usedRow_)),
      percent_(
          new UsageLabel(theme, appFont(10), UsageInks::role(&Theme::secondaryLabel), usedRow_)),
      warning_(new UsageLabel(theme, appFont(11), UsageInks::system(&SystemColors::red), this)),
      note_(new UsageLabel(theme, appFont(10),
                           UsageInks::faded(UsageInks::role(&Theme::secondaryLabel), 0.6), this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = kitColumn(this, {16, 16, 16, 16}, 12);
  column->addWidget(headline_);
  auto* barColumn = new QVBoxLayout;
  barColumn->setSpacing(4);
  barColumn->addWidget(bar_);
  auto* usedLine = new QHBoxLayout(usedRow_);
  usedLine->setContentsMargins(0, 0, 0, 0);
  usedLine->addWidget(used_);
  usedLine->addStretch(1);
  usedLine->addWidget(percent_);
  barColumn->addWidget(usedRow_);
  column->addLayout(barColumn);
  warning_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), 11,
                      UsageInks::system(&SystemColors::red), 6);
  warning_->setText(QStringLiteral("今日原力额度已用完，请明日再试或联系管理员调整额度"));
  column->addWidget(warning_);
  column->addWidget(note_);
  setStats(ForceUsageStats());
}

void DailyQuotaCard::setStats(const ForceUsageStats& stats) {
  stats_ = stats;
  quota_ = quota(stats);
  number_ = Formatting::integer(quota_.hasLimit ? quota_.remaining : stats.todayForceUsed);
  caption_ = quota_.hasLimit ? QStringLiteral("原力可用") : QStringLiteral("原力·今日已用");
  if (quota_.hasLimit)
    limit_ = QStringLiteral("上限 ") + Formatting::integer(*stats.dailyForceLimit);
  else
    limit_ = quota_.unlimited ? QString() : QStringLiteral("上限 未分配");
  used_->setText(usedText());
  percent_->setText(percentText());
  percent_->setInk(UsageInks::redOr(quota_.nearLimit, UsageInks::role(&Theme::secondaryLabel)));
  bar_->setVisible(quota_.hasLimit);
  usedRow_->setVisible(quota_.hasLimit);
  warning_->setVisible(showsWarning());
  note_->setText(noteText());
  note_->setVisible(!quota_.hasLimit);
  headline_->update();
  bar_->update();
}

QString DailyQuotaCard::usedText() const {
  if (!quota_.hasLimit) return {};
  return QStringLiteral("今日已用 ") + Formatting::integer(stats_.todayForceUsed) +
         QStringLiteral(" / ") + Formatting::integer(*stats_.dailyForceLimit) +
         QStringLiteral(" 原力");
}

QString DailyQuotaCard::percentText() const {
  return quota_.hasLimit ? QString::number(quota_.percent) + QLatin1Char('%') : QString();
}

bool DailyQuotaCard::showsWarning() const {
  return quota_.hasLimit && quota_.remaining <= 0;
}

QString DailyQuotaCard::noteText() const {
  if (quota_.hasLimit) return {};
  return quota_.unlimited
             ? QStringLiteral("未配置每日原力上限（不限额）")
             : QStringLiteral("请联系管理员开通；这不是「今天用完了」，明天也不会恢复");
}

QColor DailyQuotaCard::alarmColor() const {
  return UsageInks::redOr(quota_.nearLimit, UsageInks::system(&SystemColors::blue))(theme());
}

QColor DailyQuotaCard::numberColor() const {
  return UsageInks::redOr(quota_.nearLimit, UsageInks::role(&Theme::label))(theme());
}

void DailyQuotaCard::paintHeadline(QPainter& painter, const QRectF& area) const {
  const QFont numberFont = appFont(36, QFont::DemiBold);
  const QFont captionFont = appFont(14);
  const QFont limitFont = appFixedWidthFont(13);
  const QFontMetricsF numberMetrics(numberFont);
  const qreal baseline = area.top() + numberMetrics.ascent();
  qreal x = area.left();

  // The symbol stands on the baseline like a capital of its 22-point size.
  constexpr qreal symbolSize = 22;
  const qreal capHeight = QFontMetricsF(appFont(symbolSize)).capHeight();
  Icons::paint(
      painter, QStringLiteral("bolt.circle.fill"),
      QRectF(x, baseline - capHeight - (symbolSize - capHeight) / 2, symbolSize, symbolSize),
      alarmColor());
  x += symbolSize + 8;

  painter.setFont(numberFont);
  painter.setPen(numberColor());
  painter.drawText(QPointF(x, baseline), number_);
  x += numberMetrics.horizontalAdvance(number_) + 8;

  painter.setFont(captionFont);
  painter.setPen(theme().currentTheme().secondaryLabel);
  painter.drawText(QPointF(x, baseline), caption_);

  if (limit_.isEmpty()) return;
  painter.setFont(limitFont);
  const qreal limitWidth = QFontMetricsF(limitFont).horizontalAdvance(limit_);
  painter.drawText(QPointF(area.right() - limitWidth, baseline), limit_);
}
