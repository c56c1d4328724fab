#include "features/expense/TransientInvoiceRow.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

KitSymbolButton* rowButton(const QString& symbol, const QString& tip, bool accent,
                           QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setLookSource([symbol, accent] {
    const ExpenseColors colours = ExpenseViewKit::colours();
    return KitSymbolButton::Look{.symbol = symbol,
                                 .symbolSize = 13,
                                 .colour = accent ? colours.accent : colours.secondary,
                                 .height = 20,
                                 .minWidth = 20};
  });
  return button;
}

}  // namespace

TransientInvoiceRow::TransientInvoiceRow(const ExpenseRow& row, qint64 nowMSecs,
                                         std::function<void()> onRetry,
                                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      row_(row),
      startAt_(nowMSecs),
      now_(nowMSecs),
      spinner_(new SpinnerView(12, ExpenseViewKit::colours().secondary, this)),
      warning_(kitSymbol(QStringLiteral("exclamationmark.triangle.fill"),
                         ExpenseViewKit::colours().orange, 13, this, 15)),
      name_(ExpenseViewKit::elidingLabel(row.fileName, kitFont(KitTextStyle::callout), this)),
      status_(kitLabel(QString(), kitFont(KitTextStyle::footnote), {}, this)),
      retry_(rowButton(QStringLiteral("arrow.clockwise"), QStringLiteral("重试"), true, this)),
      dismiss_(rowButton(QStringLiteral("xmark"), QStringLiteral("移除"), false, this)) {
  auto* line = kitRow(this, {10, 8, 10, 8}, 10);
  auto* mark = new QWidget(this);
  mark->setFixedWidth(18);
  auto* markLayout = new QHBoxLayout(mark);
  markLayout->setContentsMargins(0, 0, 0, 0);
  markLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  markLayout->addWidget(warning_, 0, Qt::AlignCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_->setMaximumHeight(QFontMetrics(status_->font()).lineSpacing() * 2);
  texts->addWidget(name_);
  texts->addWidget(status_);
  line->addWidget(mark);
  line->addLayout(texts, 1);
  line->addWidget(retry_);
  line->addWidget(dismiss_);
  connect(retry_, &QAbstractButton::clicked, this, std::move(onRetry));
  connect(dismiss_, &QAbstractButton::clicked, this, std::move(onDismiss));
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  sync();
}

void TransientInvoiceRow::setRow(const ExpenseRow& row) {
  row_ = row;
  sync();
}

void TransientInvoiceRow::tick(qint64 nowMSecs) {
  if (row_.status != ExpenseRow::Status::processing) return;
  now_ = nowMSecs;
  sync();
}

qint64 TransientInvoiceRow::elapsedSeconds() const {
  const qint64 seconds = (now_ - startAt_) / 1000;
  return seconds < 1 ? 0 : seconds;
}

QString TransientInvoiceRow::statusText() const {
  return status_->text();
}

void TransientInvoiceRow::sync() {
  const bool failed = row_.status == ExpenseRow::Status::failed;
  spinner_->setVisible(!failed);
  warning_->setVisible(failed);
  retry_->setVisible(failed);
  dismiss_->setVisible(failed);
  const QString reason = row_.reason.value_or(QStringLiteral("识别失败"));
  status_->setText(failed ? reason
                          : QStringLiteral("识别中 ") + QString::number(elapsedSeconds()) +
                                QStringLiteral("s · 通常 10~20 秒"));
  status_->setToolTip(failed ? reason : QString());
  applyColours();
}

void TransientInvoiceRow::paintEvent(QPaintEvent*) {
  const ExpenseColors colours = ExpenseViewKit::colours();
  const bool failed = row_.status == ExpenseRow::Status::failed;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path,
                   failed ? withOpacity(colours.orange, 0.06) : withOpacity(colours.primary, 0.03));
}

void TransientInvoiceRow::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  const bool failed = row_.status == ExpenseRow::Status::failed;
  kitSetTextColour(name_, colours.text);
  kitSetTextColour(status_, failed ? colours.orange : colours.secondary);
  kitSetSymbol(warning_, QStringLiteral("exclamationmark.triangle.fill"), colours.orange, 13, 15);
  spinner_->setColor(colours.secondary);
  update();
}
