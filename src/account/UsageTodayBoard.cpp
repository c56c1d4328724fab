#include "account/UsageTodayBoard.h"

#include "account/DailyQuotaCard.h"
#include "account/SummaryCard.h"
#include "account/UsageLabel.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The spinner that stands in for the symbol while today's figures load.
constexpr int kRefreshSpinner = 10;

}  // namespace

UsageTodayBoard::UsageTodayBoard(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      refresh_(
          KitButton::iconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("刷新"), this)),
      spinner_(new SpinnerView(kRefreshSpinner, theme.currentTheme().secondaryLabel, refresh_)),
      quota_(new DailyQuotaCard(theme, this)),
      tiles_(new QWidget(this)),
      usedTile_(new SummaryCard(theme, QStringLiteral("今日消耗"), QStringLiteral("bolt.fill"),
                                UsageInks::system(&SystemColors::blue), SummaryCard::tileMetrics,
                                tiles_)),
      callsTile_(new SummaryCard(theme, QStringLiteral("调用次数"), QStringLiteral("number"),
                                 UsageInks::system(&SystemColors::purple), SummaryCard::tileMetrics,
                                 tiles_)),
      emptyState_(UsagePanel::emptyState(theme, 12, QStringLiteral("暂无数据"), this)) {
  auto* column = kitColumn(this, {}, 16);

  refresh_->setButtonSize(KitButton::Size::small);
  const QSize frame = refresh_->sizeHint();
  spinner_->setGeometry((frame.width() - kRefreshSpinner) / 2,
                        (frame.height() - kRefreshSpinner) / 2, kRefreshSpinner, kRefreshSpinner);
  spinner_->hide();
  column->addLayout(UsageLabel::headingRow(theme, QStringLiteral("clock"),
                                           QStringLiteral("今日看板"), refresh_, this));
  connect(refresh_, &QAbstractButton::clicked, this, &UsageTodayBoard::refreshRequested);
  connect(&theme, &ThemeManager::themeChanged, spinner_,
          [this, &theme] { spinner_->setColor(theme.currentTheme().secondaryLabel); });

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
  refresh_->setSymbol(fetching ? QString() : QStringLiteral("arrow.clockwise"));
  spinner_->setVisible(fetching);
}

bool UsageTodayBoard::isRefreshSpinning() const {
  return !spinner_->isHidden();
}

bool UsageTodayBoard::showsEmptyState() const {
  return !emptyState_->isHidden();
}
