#include "account/UsageCenterView.h"

#include "account/ForceDetailSection.h"
#include "account/UsageChartSection.h"
#include "account/UsageLabel.h"
#include "account/UsagePanel.h"
#include "account/UsageRangePicker.h"
#include "account/UsageRangeSummary.h"
#include "account/UsageTodayBoard.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/KitLayout.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The history asked for and charted: the range, or a week for today.
int usageHistoryDays(int selectedDays) {
  return selectedDays < 1 ? 7 : selectedDays;
}

QWidget* usageLoadingState(ThemeManager& theme, QWidget* parent) {
  auto* loading = new QWidget(parent);
  auto* column = new QVBoxLayout(loading);
  column->addStretch(1);
  auto* spinner = new SpinnerView(16, theme.currentTheme().secondaryLabel, loading);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* label =
      new UsageLabel(theme, appFont(13), UsageInks::role(&Theme::secondaryLabel), loading);
  label->setText(QStringLiteral("加载中…"));
  column->addWidget(label, 0, Qt::AlignHCenter);
  column->addStretch(1);
  QObject::connect(&theme, &ThemeManager::themeChanged, spinner,
                   [spinner, &theme] { spinner->setColor(theme.currentTheme().secondaryLabel); });
  return loading;
}

}  // namespace

UsageCenterView::UsageCenterView(AppState& state, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      state_(state),
      theme_(theme),
      refreshTimer_(new QTimer(this)),
      picker_(new UsageRangePicker(theme, this)),
      body_(new QStackedWidget(this)),
      loading_(usageLoadingState(theme, body_)),
      scroll_(new QScrollArea(body_)),
      board_(new UsageTodayBoard(theme)),
      detail_(new ForceDetailSection(theme)),
      summary_(new UsageRangeSummary(theme)) {
  const auto setTitle = [this](const std::optional<QString>& title) {
    setExpandedSectionTitle(title);
  };
  forceChart_ = new UsageChartSection(
      theme, QStringLiteral("原力消耗"), QStringLiteral("bolt.fill"),
      UsageInks::system(&SystemColors::blue), [](const UsageDayRecord& day) { return day.force; },
      [](qint64 value) { return Formatting::integer(value); }, setTitle, scroll_);
  callsChart_ = new UsageChartSection(
      theme, QStringLiteral("调用次数"), QStringLiteral("bolt"),
      UsageInks::system(&SystemColors::purple),
      [](const UsageDayRecord& day) { return day.callCount; },
      [](qint64 value) { return QString::number(value) + QStringLiteral(" 次"); }, setTitle,
      scroll_);

  auto* page = kitColumn(this, {}, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(28, 24, 28, 16);
  auto* title =
      new UsageLabel(theme, appFont(18, QFont::DemiBold), UsageInks::role(&Theme::label), this);
  title->setText(QStringLiteral("用量中心"));
  header->addWidget(title, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(picker_, 0, Qt::AlignVCenter);
  page->addLayout(header);
  auto* divider = new UsagePanel(theme, 0, UsageInks::role(&Theme::border), this);
  divider->setFixedHeight(1);
  page->addWidget(divider);
  page->addWidget(body_, 1);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = kitColumn(content, {28, 20, 28, 20}, 24);
  for (QWidget* part : {static_cast<QWidget*>(board_), static_cast<QWidget*>(detail_),
                        static_cast<QWidget*>(summary_), static_cast<QWidget*>(forceChart_),
                        static_cast<QWidget*>(callsChart_)})
    column->addWidget(part);
  column->addStretch(1);
  scroll_->setWidget(content);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  body_->addWidget(loading_);
  body_->addWidget(scroll_);

  refreshTimer_->setInterval(defaultRefreshInterval);
  refreshTimer_->setTimerType(Qt::PreciseTimer);
  connect(refreshTimer_, &QTimer::timeout, this, &UsageCenterView::reload);
  connect(picker_, &UsageRangePicker::selectedDaysChanged, this, &UsageCenterView::setSelectedDays);
  connect(board_, &UsageTodayBoard::refreshRequested, this, [this] {
    state_.fetchTodayUsage();
    state_.fetchTodayCalls(callsPageSize);
  });
  for (auto changed : {&AppState::forceStatsChanged, &AppState::usageHistoryChanged,
                       &AppState::todayCallsChanged, &AppState::forceDetailEnabledChanged,
                       &AppState::isFetchingStatsChanged, &AppState::isFetchingHistoryChanged})
    connect(&state_, changed, this, &UsageCenterView::refreshContent);
  connect(&state_, &AppState::isAuthenticatedChanged, this, [this] {
    if (state_.isAuthenticated()) reload();
  });
  connect(&state_, &AppState::userUnionIdChanged, this, [this] {
    if (state_.userUnionId()) reload();
  });
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  refreshContent();
}

void UsageCenterView::reload() {
  state_.fetchTodayUsage();
  state_.fetchTodayCalls(callsPageSize);
  state_.fetchUsageHistory(usageHistoryDays(selectedDays_));
}

QList<UsageDayRecord> UsageCenterView::chartRecords(const QList<UsageDayRecord>& history,
                                                    int selectedDays) {
  const qsizetype count = usageHistoryDays(selectedDays);
  return history.size() > count ? history.last(count) : history;
}

void UsageCenterView::setExpandedSectionTitle(const std::optional<QString>& title) {
  if (title == expandedSectionTitle_) return;
  expandedSectionTitle_ = title;
  forceChart_->expandedSectionTitleChanged(title);
  callsChart_->expandedSectionTitleChanged(title);
}

bool UsageCenterView::isShowingLoading() const {
  return body_->currentWidget() == loading_;
}

void UsageCenterView::setRefreshInterval(std::chrono::milliseconds interval) {
  refreshTimer_->setInterval(interval);
}

void UsageCenterView::setSelectedDays(int days) {
  if (days == selectedDays_) return;
  selectedDays_ = days;
  picker_->setSelectedDays(days);
  refreshContent();
  reload();
}

void UsageCenterView::refreshContent() {
  const bool loading =
      state_.isFetchingHistory() && state_.usageHistory().isEmpty() && !state_.forceStats();
  body_->setCurrentWidget(loading ? loading_ : static_cast<QWidget*>(scroll_));
  const bool today = selectedDays_ == 0;
  board_->setVisible(today);
  board_->setStats(state_.forceStats());
  board_->setFetching(state_.isFetchingStats());
  detail_->setVisible(today && state_.forceDetailEnabled());
  detail_->setCalls(state_.todayCalls());
  const QList<UsageDayRecord> records = chartRecords(state_.usageHistory(), selectedDays_);
  summary_->setVisible(!today);
  summary_->setRange(selectedDays_, records);
  forceChart_->setVisible(!today);
  forceChart_->setRecords(records);
  callsChart_->setVisible(!today);
  callsChart_->setRecords(records);
}

void UsageCenterView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.currentTheme().background);
}

void UsageCenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
  refreshTimer_->start();
}

void UsageCenterView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  refreshTimer_->stop();
}
