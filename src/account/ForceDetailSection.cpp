#include "account/ForceDetailSection.h"

#include "account/ForceDetailRow.h"
#include "account/UsageLabel.h"
#include "account/UsagePanel.h"
#include "account/UsageTextButton.h"
#include "ui/AppFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ForceDetailSection::ForceDetailSection(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      count_(new UsageLabel(theme, appFont(11), UsageInks::secondaryText(), this)),
      emptyText_(new UsageLabel(theme, appFont(12), UsageInks::secondaryText(), this)),
      rowsPanel_(
          new UsagePanel(theme, 8, UsageInks::faded(UsageInks::secondaryText(), 0.06), this)),
      rowsLayout_(new QVBoxLayout(rowsPanel_)),
      toggle_(new UsageTextButton(theme, appFont(12), UsageInks::accent(), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  column->addLayout(UsageLabel::headingRow(theme, QStringLiteral("list.bullet.rectangle"),
                                           QStringLiteral("原力消耗明细"), count_, this));

  emptyText_->setText(QStringLiteral("近 30 天暂无原力消耗记录"));
  emptyText_->setContentsMargins(0, 12, 0, 12);
  emptyText_->setFixedHeight(emptyText_->sizeHint().height() + 24);
  column->addWidget(emptyText_);

  rowsLayout_->setContentsMargins(0, 4, 0, 4);
  rowsLayout_->setSpacing(0);
  column->addWidget(rowsPanel_);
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
  rebuildRows();
}

QString ForceDetailSection::countText() const {
  if (calls_.isEmpty()) return {};
  return QStringLiteral("近 30 天 · ") + QString::number(calls_.size()) + QStringLiteral(" 条");
}

bool ForceDetailSection::showsEmptyText() const {
  return calls_.isEmpty();
}

UsageTextButton* ForceDetailSection::toggleButton() const {
  return calls_.size() > collapsedRowCount ? toggle_ : nullptr;
}

void ForceDetailSection::rebuildRows() {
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
    rows_.append(row);
  }
  toggle_->setVisible(toggleButton() != nullptr);
  toggle_->setText(expanded_ ? QStringLiteral("收起")
                             : QStringLiteral("展开全部 ") + QString::number(calls_.size()) +
                                   QStringLiteral(" 条"));
  toggle_->updateGeometry();
  toggle_->adjustSize();
}
