#include "account/UsageChartSection.h"

#include "account/DayDetailCard.h"
#include "account/UsageBarChart.h"
#include "account/UsageLabel.h"
#include "account/UsagePanel.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

UsageChartSection::UsageChartSection(ThemeManager& theme, const QString& title, const QString& icon,
                                     UsageInk color, ValueOf valueOf, Formatter formatter,
                                     ExpandedTitleSetter setExpandedTitle, QScrollArea* scrollProxy,
                                     QWidget* parent)
    : QWidget(parent),
      title_(title),
      valueOf_(std::move(valueOf)),
      formatter_(std::move(formatter)),
      setExpandedTitle_(std::move(setExpandedTitle)),
      scrollProxy_(scrollProxy),
      total_(new UsageLabel(theme, appFixedWidthFont(12), UsageInks::role(&Theme::secondaryLabel),
                            this)),
      emptyState_(UsagePanel::emptyState(theme, 8, QStringLiteral("暂无数据"), this)),
      chartPanel_(
          new UsagePanel(theme, 10, UsageInks::system(&SystemColors::controlBackground), this)),
      chart_(new UsageBarChart(theme, color, valueOf_, chartPanel_)),
      card_(new DayDetailCard(
          theme, color, formatter_, valueOf_,
          [this] {
            setSelected(std::nullopt);
            if (setExpandedTitle_) setExpandedTitle_(std::nullopt);
          },
          this)) {
  chart_->setAccessibleName(title + QStringLiteral("图表"));
  auto* column = kitColumn(this, {}, 10);
  column->addLayout(UsageLabel::headingRow(theme, icon, title, total_, this));
  column->addWidget(emptyState_);
  auto* inset = new QVBoxLayout(chartPanel_);
  inset->setContentsMargins(12, 12, 12, 12);
  inset->addWidget(chart_);
  column->addWidget(chartPanel_);
  column->addWidget(card_);
  connect(chart_, &UsageBarChart::dayTapped, this, &UsageChartSection::handleChartTap);
  applyState();
}

void UsageChartSection::setRecords(const QList<UsageDayRecord>& records) {
  records_ = records;
  chart_->setRecords(records);
  applyState();
}

void UsageChartSection::expandedSectionTitleChanged(const std::optional<QString>& title) {
  if (!title || *title != title_) setSelected(std::nullopt);
}

void UsageChartSection::handleChartTap(qsizetype index) {
  if (index < 0 || index >= records_.size()) return;
  const UsageDayRecord nearest = records_[index];
  if (selected_ && selected_->date == nearest.date) {
    setSelected(std::nullopt);
    if (setExpandedTitle_) setExpandedTitle_(std::nullopt);
    return;
  }
  setSelected(nearest);
  if (setExpandedTitle_) setExpandedTitle_(title_);
}

void UsageChartSection::scrollToDetail() {
  if (!scrollProxy_ || !scrollProxy_->widget() || !detailCard()) return;
  const int bottom = card_->mapTo(scrollProxy_->widget(), QPoint(0, card_->height())).y();
  QScrollBar* bar = scrollProxy_->verticalScrollBar();
  bar->setValue(bottom - scrollProxy_->viewport()->height());
}

bool UsageChartSection::showsEmptyState() const {
  qint64 most = 0;
  for (const UsageDayRecord& record : records_) most = std::max(most, valueOf_(record));
  return records_.isEmpty() || most == 0;
}

qint64 UsageChartSection::total() const {
  qint64 sum = 0;
  for (const UsageDayRecord& record : records_) sum += valueOf_(record);
  return sum;
}

QString UsageChartSection::totalText() const {
  return selected_ ? QString() : QStringLiteral("合计 ") + formatter_(total());
}

DayDetailCard* UsageChartSection::detailCard() const {
  return selected_ && !showsEmptyState() ? card_ : nullptr;
}

void UsageChartSection::setSelected(const std::optional<UsageDayRecord>& record) {
  const std::optional<QString> before =
      selected_ ? std::optional<QString>(selected_->date) : std::nullopt;
  selected_ = record;
  applyState();
  if (record && before != record->date) {
    QTimer::singleShot(scrollDelayMSecs, this, [this] { scrollToDetail(); });
  }
}

void UsageChartSection::applyState() {
  const bool empty = showsEmptyState();
  emptyState_->setVisible(empty);
  chartPanel_->setVisible(!empty);
  chart_->setSelectedDate(selected_ ? std::optional<QString>(selected_->date) : std::nullopt);
  total_->setText(totalText());
  if (totalShown_ != !selected_) fadeTotal(!selected_);
  if (selected_) card_->setRecord(*selected_);
  const bool shows = detailCard() != nullptr;
  const bool leaving = cardAnimation_ && !cardEntering_;
  if (shows && (card_->isHidden() || leaving)) {
    card_->show();
    animateCard(true);
  } else if (!shows && card_->isVisible() && !leaving) {
    animateCard(false);
  }
}

qreal UsageChartSection::totalOpacity() const {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(total_->graphicsEffect()))
    return effect->opacity();
  return total_->isHidden() ? 0.0 : 1.0;
}

void UsageChartSection::fadeTotal(bool showing) {
  totalShown_ = showing;
  // From the opacity it has now, so a fade that turns midway does not jump.
  const qreal from = totalOpacity();
  if (totalFade_) totalFade_->stop();
  auto* effect = new QGraphicsOpacityEffect(total_);
  effect->setOpacity(from);
  total_->setGraphicsEffect(effect);
  total_->show();
  auto* fade = new QPropertyAnimation(effect, "opacity", total_);
  fade->setStartValue(from);
  fade->setEndValue(showing ? 1.0 : 0.0);
  fade->setDuration(cardAnimationMSecs);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade, &QAbstractAnimation::finished, total_, [total = total_, showing] {
    total->setGraphicsEffect(nullptr);
    total->setVisible(showing);
  });
  totalFade_ = fade;
  ReduceMotionAnimation::start(fade, QAbstractAnimation::DeleteWhenStopped);
}

void UsageChartSection::animateCard(bool entering) {
  // A card leaving while the next one enters (or the other way round) turns at once.
  if (cardAnimation_) cardAnimation_->stop();
  auto* effect = new QGraphicsOpacityEffect(card_);
  card_->setGraphicsEffect(effect);
  auto* motion = new QParallelAnimationGroup(card_);
  auto* fade = new QPropertyAnimation(effect, "opacity", motion);
  auto* slide = new QPropertyAnimation(card_, "maximumHeight", motion);
  const int fullHeight = card_->sizeHint().height();
  fade->setStartValue(entering ? 0.0 : 1.0);
  fade->setEndValue(entering ? 1.0 : 0.0);
  slide->setStartValue(entering ? 0 : fullHeight);
  slide->setEndValue(entering ? fullHeight : 0);
  for (QPropertyAnimation* step : {fade, slide}) {
    step->setDuration(cardAnimationMSecs);
    step->setEasingCurve(QEasingCurve::InOutQuad);
  }
  connect(motion, &QAbstractAnimation::finished, card_, [card = card_, entering, fullHeight] {
    card->setGraphicsEffect(nullptr);
    card->setMaximumHeight(fullHeight);
    if (!entering) card->hide();
  });
  cardAnimation_ = motion;
  cardEntering_ = entering;
  ReduceMotionAnimation::start(motion, QAbstractAnimation::DeleteWhenStopped);
}
