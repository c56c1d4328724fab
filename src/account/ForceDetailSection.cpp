#include "account/ForceDetailSection.h"

#include "account/ForceDetailRow.h"
#include "account/UsageLabel.h"
#include "account/UsagePanel.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/Theme.h"

#include <QAbstractAnimation>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

ForceDetailSection::ForceDetailSection(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      count_(new UsageLabel(theme, appFont(11), UsageInks::role(&Theme::secondaryLabel), this)),
      emptyText_(new UsageLabel(theme, appFont(12), UsageInks::role(&Theme::secondaryLabel), this)),
      rowsPanel_(new UsagePanel(
          theme, 8, UsageInks::faded(UsageInks::role(&Theme::secondaryLabel), 0.06), this)),
      rowsLayout_(new QVBoxLayout(rowsPanel_)),
      toggle_(new KitButton(QString(), KitButton::Kind::text, this)) {
  auto* column = kitColumn(this, {}, 10);

  column->addLayout(UsageLabel::headingRow(theme, QStringLiteral("list.bullet.rectangle"),
                                           QStringLiteral("原力消耗明细"), count_, this));

  emptyText_->setText(QStringLiteral("近 30 天暂无原力消耗记录"));
  emptyText_->setContentsMargins(0, 12, 0, 12);
  emptyText_->setFixedHeight(emptyText_->sizeHint().height() + 24);
  column->addWidget(emptyText_);

  rowsLayout_->setContentsMargins(0, 4, 0, 4);
  rowsLayout_->setSpacing(0);
  column->addWidget(rowsPanel_);
  toggle_->setButtonSize(KitButton::Size::small);
  column->addWidget(toggle_, 0, Qt::AlignLeft);
  connect(toggle_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
  rebuildRows();
}

void ForceDetailSection::setCalls(const QList<ApiCallRecord>& calls) {
  // The page passes the list on every change of the usage figures; rows are made anew only
  // when it changed.
  if (calls == calls_) return;
  calls_ = calls;
  rebuildRows();
}

void ForceDetailSection::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  const int from = rowsPanel_->height();
  rebuildRows();
  easeList(from);
}

QString ForceDetailSection::countText() const {
  if (calls_.isEmpty()) return {};
  return QStringLiteral("近 30 天 · ") + QString::number(calls_.size()) + QStringLiteral(" 条");
}

bool ForceDetailSection::showsEmptyText() const {
  return calls_.isEmpty();
}

QAbstractAnimation* ForceDetailSection::listTransition() const {
  if (!listTransition_ || listTransition_->state() != QAbstractAnimation::Running) return nullptr;
  return listTransition_;
}

void ForceDetailSection::easeList(int from) {
  if (listTransition_) listTransition_->stop();
  // The list is held at each step's height, rows that do not fit yet clipped, and ends held at
  // the height of its rows; the next rebuild frees it.
  auto* ease = new QVariantAnimation(this);
  ease->setDuration(listAnimationMSecs);
  ease->setEasingCurve(QEasingCurve::OutQuad);
  ease->setStartValue(from);
  ease->setEndValue(rowsPanel_->sizeHint().height());
  connect(ease, &QVariantAnimation::valueChanged, rowsPanel_,
          [panel = rowsPanel_](const QVariant& height) { panel->setFixedHeight(height.toInt()); });
  listTransition_ = ease;
  rowsPanel_->setFixedHeight(from);
  ReduceMotionAnimation::start(ease, QAbstractAnimation::DeleteWhenStopped);
}

KitButton* ForceDetailSection::toggleButton() const {
  return calls_.size() > collapsedRowCount ? toggle_ : nullptr;
}

void ForceDetailSection::rebuildRows() {
  if (listTransition_) listTransition_->stop();
  rowsPanel_->setMinimumHeight(0);
  rowsPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
  count_->setText(countText());
  emptyText_->setVisible(calls_.isEmpty());
  rowsPanel_->setVisible(!calls_.isEmpty());
  qDeleteAll(rows_);
  rows_.clear();
  const bool showsAll = expanded_ || calls_.size() <= collapsedRowCount;
  const QList<ApiCallRecord> shown = showsAll ? calls_ : calls_.first(collapsedRowCount);
  for (const ApiCallRecord& record : shown) {
    auto* row = new ForceDetailRow(theme_, record, record.id != shown.last().id, rowsPanel_);
    rowsLayout_->addWidget(row);
    // At once, not on the next turn of the event loop: the list eases to the height of its rows.
    row->show();
    rows_.append(row);
  }
  toggle_->setVisible(toggleButton() != nullptr);
  toggle_->setText(expanded_ ? QStringLiteral("收起")
                             : QStringLiteral("展开全部 ") + QString::number(calls_.size()) +
                                   QStringLiteral(" 条"));
  toggle_->updateGeometry();
  toggle_->adjustSize();
}
