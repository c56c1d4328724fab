#include "account/UsageRangeSummary.h"

#include "account/SummaryCard.h"
#include "account/UsageLabel.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

UsageRangeSummary::UsageRangeSummary(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      heading_(UsageLabel::heading(theme, QStringLiteral("calendar"), QString(), this)),
      force_(new SummaryCard(theme, QStringLiteral("原力消耗"), QStringLiteral("bolt.fill"),
                             UsageInks::system(&SystemColors::blue), SummaryCard::summaryMetrics,
                             this)),
      calls_(new SummaryCard(theme, QStringLiteral("调用次数"), QStringLiteral("bolt"),
                             UsageInks::system(&SystemColors::purple), SummaryCard::summaryMetrics,
                             this)) {
  auto* column = kitColumn(this, {}, 10);
  column->addWidget(heading_);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(force_, 1);
  row->addWidget(calls_, 1);
  column->addLayout(row);
  force_->setSub(QStringLiteral("原力"));
  calls_->setSub(QStringLiteral("次"));
}

void UsageRangeSummary::setRange(int days, const QList<UsageDayRecord>& records) {
  heading_->setText(QStringLiteral("近 ") + QString::number(days) + QStringLiteral(" 天汇总"));
  qint64 force = 0;
  qint64 calls = 0;
  for (const UsageDayRecord& record : records) {
    force += record.force;
    calls += record.callCount;
  }
  force_->setValue(Formatting::integer(force));
  calls_->setValue(QString::number(calls));
}

QString UsageRangeSummary::headingText() const {
  return heading_->text();
}
