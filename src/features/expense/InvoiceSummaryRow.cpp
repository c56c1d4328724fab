#include "features/expense/InvoiceSummaryRow.h"

#include "features/expense/BillFormEditor.h"
#include "features/expense/ExpenseViewKit.h"
#include "ui/WithOpacity.h"

#include <QPainter>
#include <QPainterPath>

QString InvoiceSummaryRow::value(const QList<FormField>& fields, const QString& key) {
  for (const FormField& field : fields)
    if (field.key == key) return field.value;
  return QString();
}

QString InvoiceSummaryRow::title(const QList<FormField>& fields) {
  const QString type = value(fields, QStringLiteral("billType"));
  return type.isEmpty() ? QStringLiteral("发票") : type;
}

double InvoiceSummaryRow::amount(const QList<FormField>& fields) {
  if (const auto tax = BillFormEditor::parseAmount(value(fields, QStringLiteral("totalAmountTax"))))
    return *tax;
  return BillFormEditor::parseAmount(value(fields, QStringLiteral("amount"))).value_or(0);
}

InvoiceSummaryRow::InvoiceSummaryRow(const QList<FormField>& fields, QWidget* parent)
    : QWidget(parent), title_(title(fields)) {
  const QString number = value(fields, QStringLiteral("invoiceNumber"));
  if (!number.isEmpty()) number_ = QStringLiteral("No.") + number;
  amount_ = QStringLiteral("¥") + ExpenseViewKit::twoDecimals(amount(fields));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ExpenseColors::followTheme(this, [this] { update(); });
}

QSize InvoiceSummaryRow::sizeHint() const {
  return {300, QFontMetrics(kitFont(KitTextStyle::callout)).height() + 16};
}

void InvoiceSummaryRow::paintEvent(QPaintEvent*) {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, withOpacity(colours.primary, 0.04));
  const QFont amountFont = [] {
    QFont font = kitFont(KitTextStyle::callout);
    font.setWeight(QFont::Medium);
    return font;
  }();
  const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount_);
  const QRect amountRect(width() - 12 - amountWidth, 0, amountWidth, height());
  painter.setFont(amountFont);
  painter.setPen(colours.text);
  painter.drawText(amountRect, Qt::AlignVCenter | Qt::AlignRight, amount_);
  int x = 12;
  painter.setFont(kitFont(KitTextStyle::callout));
  const int titleWidth = QFontMetrics(painter.font()).horizontalAdvance(title_);
  painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter, title_);
  x += titleWidth + 8;
  if (!number_.isEmpty()) {
    painter.setFont(kitFont(KitTextStyle::footnote));
    painter.setPen(colours.secondary);
    const QRect numberRect(x, 0, qMax(0, amountRect.left() - 8 - x), height());
    painter.drawText(
        numberRect, Qt::AlignVCenter,
        QFontMetrics(painter.font()).elidedText(number_, Qt::ElideRight, numberRect.width()));
  }
}
