#include "account/UsageTodayBoard.h"

#include "account/DailyQuotaCard.h"
#include "account/SummaryCard.h"
#include "account/UsageLabel.h"
#include "account/UsageTextButton.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kRefreshFrame = 20;

}  // namespace

UsageTodayBoard::UsageTodayBoard(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      refresh_(new UsageTextButton(theme, appFont(13), UsageInks::secondaryText(), this)),
      spinner_(new SpinnerView(kRefreshFrame / 2.0, theme.currentTheme().textSecondary, refresh_)),
      quota_(new DailyQuotaCard(theme, this)),
      tiles_(new QWidget(this)),
      usedTile_(new SummaryCard(theme, QStringLiteral("今日消耗"), QStringLiteral("bolt.fill"),
                                UsageInks::blue(), SummaryCard::tileMetrics, tiles_)),
      callsTile_(new SummaryCard(theme, QStringLiteral("调用次数"), QStringLiteral("number"),
                                 UsageInks::purple(), SummaryCard::tileMetrics, tiles_)),
      emptyState_(UsagePanel::emptyState(theme, 12, QStringLiteral("暂无数据"), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  refresh_->setSymbol(QStringLiteral("arrow.clockwise"), 13, 2,
                      QSize(kRefreshFrame, kRefreshFrame));
  refresh_->setToolTip(QStringLiteral("刷新"));
  spinner_->setGeometry(kRefreshFrame / 4, kRefreshFrame / 4, kRefreshFrame / 2, kRefreshFrame / 2);
  spinner_->hide();
  column->addLayout(UsageLabel::headingRow(theme, QStringLiteral("clock"),
                                           QStringLiteral("今日看板"), refresh_, this));
  connect(refresh_, &QAbstractButton::clicked, this, &UsageTodayBoard::refreshRequested);
  connect(&theme, &ThemeManager::themeChanged, spinner_,
          [this, &theme] { spinner_->setColor(theme.currentTheme().textSecondary); });

  column->addWidget(quota_);
  auto* grid = new QGridLayout(tiles_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  grid->addWidget(usedTile_, 0, 0);
  grid->addWidget(callsTile_, 0, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(0, 10);
  grid->setColumnMinimumWidth(1, 10);
  column->addWidget(tiles_);
  column->addWidget(emptyState_);
  setStats(std::nullopt);
}

void UsageTodayBoard::setStats(const std::optional<ForceUsageStats>& stats) {
  quota_->setVisible(stats.has_value());
  tiles_->setVisible(stats.has_value());
  emptyState_->setVisible(!stats);
  if (!stats) return;
  quota_->setStats(*stats);
  usedTile_->setValue(Formatting::integer(stats->todayForceUsed) + QStringLiteral(" 原力"));
  callsTile_->setValue(QString::number(stats->todayCallCount) + QStringLiteral(" 次"));
}

void UsageTodayBoard::setFetching(bool fetching) {
  refresh_->setEnabled(!fetching);
  refresh_->setSymbol(fetching ? QString() : QStringLiteral("arrow.clockwise"), 13, 2,
                      QSize(kRefreshFrame, kRefreshFrame));
  spinner_->setVisible(fetching);
}

bool UsageTodayBoard::isRefreshSpinning() const {
  return !spinner_->isHidden();
}

bool UsageTodayBoard::showsEmptyState() const {
  return !emptyState_->isHidden();
}
