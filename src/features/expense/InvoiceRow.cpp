#include "features/expense/InvoiceRow.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

QString InvoiceRow::title(const PendingInvoice& invoice) {
  return invoice.original.isEmpty() ? QStringLiteral("发票 ") + invoice.invoiceNumber
                                    : invoice.original;
}

InvoiceRow::InvoiceRow(int index, const PendingInvoice& invoice, bool isSelected,
                       std::function<void()> onToggle, std::function<void()> onDelete,
                       QWidget* parent)
    : QWidget(parent),
      invoice_(invoice),
      selected_(isSelected),
      onToggle_(std::move(onToggle)),
      mark_(new KitSymbolButton(this)),
      index_(index),
      indexLabel_(kitLabel(QString::number(index), appFixedWidthFont(10), {}, this)),
      title_(ExpenseViewKit::elidingLabel(title(invoice), kitFont(KitTextStyle::callout), this)),
      number_(kitLabel(QStringLiteral("No.") + invoice.invoiceNumber,
                       kitFont(KitTextStyle::footnote), {}, this)),
      amount_(kitLabel(
          QStringLiteral("¥") + invoice.totalAmount,
          [] {
            QFont font = kitFont(KitTextStyle::footnote);
            font.setWeight(QFont::DemiBold);
            return font;
          }(),
          {}, this)),
      delete_(new KitSymbolButton(this)),
      hover_(HoverFade::following(this, 0)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* row = kitRow(this, {10, 8, 10, 8}, 10);
  mark_->setAccessibleName(QStringLiteral("勾选"));
  mark_->setLookSource([this] {
    const ExpenseColors colours = ExpenseViewKit::colours();
    return KitSymbolButton::Look{
        .symbol = selected_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
        .symbolSize = 16,
        .colour = selected_ ? colours.accent : colours.secondary,
        .height = 20,
        .minWidth = 20};
  });
  connect(mark_, &QAbstractButton::clicked, this, [this] { onToggle_(); });
  indexLabel_->setFixedWidth(18);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(title_);
  auto* detail = new QHBoxLayout;
  detail->setSpacing(6);
  detail->addWidget(number_);
  detail->addWidget(amount_);
  detail->addStretch();
  number_->setVisible(!invoice.invoiceNumber.isEmpty());
  amount_->setVisible(!invoice.totalAmount.isEmpty());
  texts->addLayout(detail);
  delete_->setAccessibleName(QStringLiteral("删除"));
  delete_->setToolTip(QStringLiteral("删除"));
  delete_->setLookSource([] {
    return KitSymbolButton::Look{.symbol = QStringLiteral("trash"),
                                 .symbolSize = 13,
                                 .colour = ExpenseViewKit::colours().red,
                                 .height = 20,
                                 .minWidth = 20};
  });
  delete_->hide();
  connect(hover_, &HoverFade::hoveringChanged, delete_, &QWidget::setVisible);
  connect(delete_, &QAbstractButton::clicked, this, std::move(onDelete));
  row->addWidget(mark_);
  row->addWidget(indexLabel_);
  row->addLayout(texts, 1);
  row->addWidget(delete_);
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
}

QString InvoiceRow::numberText() const {
  return number_->isHidden() ? QString() : number_->text();
}

QString InvoiceRow::amountText() const {
  return amount_->isHidden() ? QString() : amount_->text();
}

void InvoiceRow::setSelected(bool selected) {
  selected_ = selected;
  mark_->update();
  update();
}

bool InvoiceRow::isHovered() const {
  return hover_->isHovering();
}

void InvoiceRow::mousePressEvent(QMouseEvent* event) {
  // Taken, so that the release that toggles comes here.
  event->accept();
}

void InvoiceRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    onToggle_();
}

void InvoiceRow::paintEvent(QPaintEvent*) {
  const ExpenseColors colours = ExpenseViewKit::colours();
  const QColor fill = selected_              ? withOpacity(colours.accent, 0.08)
                      : hover_->isHovering() ? withOpacity(colours.primary, 0.04)
                                             : QColor(Qt::transparent);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, fill);
}

void InvoiceRow::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  kitSetTextColour(indexLabel_, colours.secondary);
  kitSetTextColour(title_, colours.text);
  kitSetTextColour(number_, colours.secondary);
  kitSetTextColour(amount_, colours.text);
}
