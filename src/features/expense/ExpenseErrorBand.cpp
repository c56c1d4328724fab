#include "features/expense/ExpenseErrorBand.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QString warningSymbol() {
  return QStringLiteral("exclamationmark.triangle.fill");
}

}  // namespace

ExpenseErrorBand::ExpenseErrorBand(QWidget* parent)
    : KitBox([] { return Look{.fill = withOpacity(ExpenseViewKit::colours().orange, 0.08)}; },
             parent),
      symbol_(kitSymbol(warningSymbol(), ExpenseViewKit::colours().orange, 12, this, 14)),
      text_(kitLabel(QString(), kitFont(KitTextStyle::callout), {}, this)),
      retry_(new KitButton(QStringLiteral("重试"), KitButton::Kind::text, this)) {
  auto* row = kitRow(this, {16, 8, 16, 8}, 6);
  text_->setWordWrap(true);
  text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 2);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(text_, 1);
  row->addWidget(retry_, 0, Qt::AlignVCenter);
  retry_->hide();
  connect(retry_, &QAbstractButton::clicked, this, &ExpenseErrorBand::retryRequested);
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
}

void ExpenseErrorBand::showError(const std::optional<QString>& error, bool retryable) {
  text_->setText(error.value_or(QString()));
  retry_->setVisible(error.has_value() && retryable);
  setVisible(error.has_value());
}

QString ExpenseErrorBand::text() const {
  return text_->text();
}

void ExpenseErrorBand::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  kitSetTextColour(text_, colours.secondary);
  kitSetSymbol(symbol_, warningSymbol(), colours.orange, 12, 14);
}
