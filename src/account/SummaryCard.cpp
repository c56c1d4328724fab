#include "account/SummaryCard.h"

#include "account/UsageLabel.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"

#include <QVBoxLayout>

SummaryCard::SummaryCard(ThemeManager& theme, const QString& title, const QString& icon,
                         UsageInk color, const Metrics& metrics, QWidget* parent)
    : UsagePanel(theme, 10, UsageInks::system(&SystemColors::controlBackground), parent),
      title_(new UsageLabel(theme, appFont(11), UsageInks::role(&Theme::secondaryLabel), this)),
      value_(new UsageLabel(theme, appFont(metrics.valueSize, QFont::DemiBold),
                            UsageInks::role(&Theme::label), this)),
      sub_(new UsageLabel(theme, appFont(11), UsageInks::role(&Theme::secondaryLabel), this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column =
      kitColumn(this, {metrics.padding, metrics.padding, metrics.padding, metrics.padding}, 6);
  title_->setSymbol(icon, metrics.symbolSize, std::move(color));
  title_->setText(title);
  column->addWidget(title_);
  column->addWidget(value_);
  column->addWidget(sub_);
  sub_->hide();
}

void SummaryCard::setValue(const QString& value) {
  value_->setText(value);
}

void SummaryCard::setSub(const QString& sub) {
  sub_->setText(sub);
  sub_->setVisible(!sub.isEmpty());
}

QString SummaryCard::title() const {
  return title_->text();
}

QString SummaryCard::value() const {
  return value_->text();
}

QString SummaryCard::sub() const {
  return sub_->text();
}
