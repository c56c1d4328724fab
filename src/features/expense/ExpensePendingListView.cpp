#include "features/expense/ExpensePendingListView.h"

#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/InvoiceRow.h"
#include "features/expense/TransientInvoiceRow.h"
#include "platform/Clock.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ExpensePendingListView::ExpensePendingListView(AutoExpenseService& service, const Clock& clock,
                                               QWidget* parent)
    : QWidget(parent), service_(service), clock_(clock), ticker_(new QTimer(this)) {
  setObjectName(QStringLiteral("expensePendingList"));
  setFixedWidth(columnWidth);
  setAutoFillBackground(true);
  auto* column = kitColumn(this, {}, 0);
  column->addWidget(buildHeader());
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));

  body_ = new QStackedWidget(this);
  auto* spinnerBox = new QWidget(body_);
  auto* spinnerColumn = new QVBoxLayout(spinnerBox);
  spinnerColumn->addStretch();
  spinnerColumn->addWidget(new SpinnerView(16, ExpenseViewKit::colours().secondary, spinnerBox), 0,
                           Qt::AlignCenter);
  spinnerColumn->addStretch();
  body_->addWidget(spinnerBox);
  body_->addWidget(buildEmptyState());
  const KitScrollColumn rows = makeScrollColumn(body_, 8, 6);
  scroll_ = rows.scroll;
  rows_ = rows.rows;
  rows_->setContentsMargins(10, 8, 10, 8);
  body_->addWidget(scroll_);
  column->addWidget(body_, 1);
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));
  column->addWidget(buildFooter());

  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, &ExpensePendingListView::tickCounters);
  const auto changed = [this] {
    syncRows();
    syncBody();
    syncFooter();
  };
  connect(&service_, &AutoExpenseService::pendingInvoicesChanged, this, changed);
  connect(&service_, &AutoExpenseService::transientRowsChanged, this, changed);
  connect(&service_, &AutoExpenseService::selectedIdsChanged, this, changed);
  connect(&service_, &AutoExpenseService::isLoadingListChanged, this, changed);
  connect(&service_, &AutoExpenseService::isSubmittingChanged, this,
          &ExpensePendingListView::syncFooter);
  // Another account or tenant: its own invoices.
  connect(&service_, &AutoExpenseService::tenantGenerationChanged, this,
          [this] { service_.loadPendingInvoices(); });
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
  changed();
}

void ExpensePendingListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loadedOnce_) return;
  loadedOnce_ = true;
  service_.loadPendingInvoices();
}

QWidget* ExpensePendingListView::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 12, 14, 12);
  title_ = kitLabel(QStringLiteral("待发起"), kitFont(KitTextStyle::subheadline, QFont::DemiBold),
                    {}, header);
  count_ = kitLabel(QString(), kitFont(KitTextStyle::footnote), {}, header);
  refresh_ = new KitSymbolButton(header);
  refresh_->setAccessibleName(QStringLiteral("刷新"));
  refresh_->setToolTip(QStringLiteral("刷新"));
  refresh_->setLookSource([] {
    return KitSymbolButton::Look{.symbol = QStringLiteral("arrow.clockwise"),
                                 .symbolSize = 13,
                                 .colour = ExpenseViewKit::colours().secondary,
                                 .height = 20,
                                 .minWidth = 20,
                                 .disabledOpacity = 0.4};
  });
  row->addWidget(title_);
  row->addWidget(count_);
  row->addStretch();
  row->addWidget(refresh_);
  connect(refresh_, &QAbstractButton::clicked, &service_, &AutoExpenseService::loadPendingInvoices);
  return header;
}

QWidget* ExpensePendingListView::buildEmptyState() {
  emptyState_ = new QWidget(body_);
  auto* column = new QVBoxLayout(emptyState_);
  column->setSpacing(10);
  column->addStretch();
  emptySymbol_ =
      kitSymbol(QStringLiteral("tray"), ExpenseViewKit::colours().secondary, 26, emptyState_, 28);
  column->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
  for (const auto& [text, font] :
       {std::pair{QStringLiteral("暂无待发起发票"), kitFont(KitTextStyle::callout)},
        std::pair{QStringLiteral("点下方「上传发票」识别"), kitFont(KitTextStyle::footnote)}}) {
    QLabel* label = kitLabel(text, font, {}, emptyState_);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    emptyTexts_.append(label);
  }
  column->addStretch();
  return emptyState_;
}

QWidget* ExpensePendingListView::buildFooter() {
  auto* footer = new QWidget(this);
  auto* column = kitColumn(footer, {12, 12, 12, 12}, 8);
  upload_ = new KitButton(QStringLiteral("上传发票"), KitButton::Kind::secondary, footer);
  upload_->setSymbol(QStringLiteral("plus.circle"));
  start_ = new KitButton(QStringLiteral("发起报销"), KitButton::Kind::primary, footer);
  for (KitButton* button : {upload_, start_}) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(button);
  }
  connect(upload_, &QAbstractButton::clicked, &service_,
          &AutoExpenseService::pickAndUploadInvoices);
  connect(start_, &QAbstractButton::clicked, &service_, &AutoExpenseService::startFromSelection);
  return footer;
}

ExpensePendingListView::Body ExpensePendingListView::body() const {
  return Body(body_->currentIndex());
}

void ExpensePendingListView::syncBody() {
  const bool noInvoices = service_.pendingInvoices().isEmpty();
  if (service_.isLoadingList() && noInvoices)
    body_->setCurrentIndex(int(Body::spinner));
  else if (noInvoices && service_.transientRows().isEmpty())
    body_->setCurrentIndex(int(Body::empty));
  else
    body_->setCurrentIndex(int(Body::list));
  count_->setText(noInvoices ? QString() : QString::number(service_.pendingInvoices().size()));
  count_->setVisible(!noInvoices);
  refresh_->setEnabled(!service_.isLoadingList());
}

void ExpensePendingListView::syncRows() {
  QWidget* list = scroll_->widget();
  const qint64 now = clock_.nowMSecsSinceEpoch();
  int position = 0;
  QHash<QString, TransientInvoiceRow*> keptUploads;
  for (const ExpenseRow& row : service_.transientRows()) {
    TransientInvoiceRow* view = transient_.take(row.id);
    if (view) {
      view->setRow(row);
    } else {
      // Each upload's counter starts when its row first shows.
      view = new TransientInvoiceRow(
          row, now, [this, row] { retryUpload(row); }, [this, row] { dismissRow(row); }, list);
    }
    rows_->insertWidget(position++, view);
    keptUploads.insert(row.id, view);
  }
  QHash<QString, InvoiceRow*> keptInvoices;
  const QList<PendingInvoice>& invoices = service_.pendingInvoices();
  for (qsizetype index = 0; index < invoices.size(); ++index) {
    const PendingInvoice& invoice = invoices.at(index);
    const bool selected = service_.selectedIds().contains(invoice.invoiceId);
    InvoiceRow* view = invoices_.take(invoice.invoiceId);
    if (view && (view->invoice() != invoice || view->index() != index + 1)) {
      view->hide();
      view->deleteLater();
      view = nullptr;
    }
    if (view) {
      view->setSelected(selected);
    } else {
      const QString id = invoice.invoiceId;
      view = new InvoiceRow(
          int(index + 1), invoice, selected, [this, id] { toggleSelection(id); },
          [this, id] { confirmDelete(id); }, list);
    }
    rows_->insertWidget(position++, view);
    keptInvoices.insert(invoice.invoiceId, view);
  }
  for (QWidget* gone : std::as_const(transient_)) {
    gone->hide();
    gone->deleteLater();
  }
  for (QWidget* gone : std::as_const(invoices_)) {
    gone->hide();
    gone->deleteLater();
  }
  transient_ = keptUploads;
  invoices_ = keptInvoices;
  const bool counting = std::any_of(
      service_.transientRows().begin(), service_.transientRows().end(),
      [](const ExpenseRow& row) { return row.status == ExpenseRow::Status::processing; });
  if (counting && !ticker_->isActive()) ticker_->start();
  if (!counting) ticker_->stop();
}

void ExpensePendingListView::syncFooter() {
  const qsizetype ticked = service_.selectedIds().size();
  start_->setText(ticked > 0 ? QStringLiteral("发起报销（") + QString::number(ticked) +
                                   QStringLiteral("）")
                             : QStringLiteral("发起报销"));
  start_->setEnabled(ticked > 0 && !service_.isSubmitting());
}

void ExpensePendingListView::tickCounters() {
  const qint64 now = clock_.nowMSecsSinceEpoch();
  for (TransientInvoiceRow* row : std::as_const(transient_)) row->tick(now);
}

bool ExpensePendingListView::counterRunning() const {
  return ticker_->isActive();
}

QString ExpensePendingListView::countText() const {
  return count_->isHidden() ? QString() : count_->text();
}

QList<InvoiceRow*> ExpensePendingListView::invoiceRows() const {
  return kitLaidOut<InvoiceRow>(rows_);
}

QList<TransientInvoiceRow*> ExpensePendingListView::transientRows() const {
  return kitLaidOut<TransientInvoiceRow>(rows_);
}

void ExpensePendingListView::toggleSelection(const QString& invoiceId) {
  service_.toggleSelection(invoiceId);
}

void ExpensePendingListView::confirmDelete(const QString& invoiceId) {
  QString name = invoiceId;
  for (const PendingInvoice& invoice : service_.pendingInvoices())
    if (invoice.invoiceId == invoiceId) name = InvoiceRow::title(invoice);
  KitConfirmSheet::ask(this,
                       {.title = QStringLiteral("删除这张发票？"),
                        .message = QStringLiteral("「") + name +
                                   QStringLiteral("」将从待发起列表中删除，需要时请重新上传。"),
                        .confirm = QStringLiteral("删除"),
                        .cancel = QStringLiteral("取消"),
                        .isDestructive = true},
                       [service = QPointer(&service_), invoiceId](bool confirmed) {
                         if (confirmed && service) service->deleteInvoice(invoiceId);
                       });
}

void ExpensePendingListView::retryUpload(const ExpenseRow& row) {
  if (!row.localFileURL) return;
  service_.removeRow(row.id);
  service_.uploadInvoiceFiles({*row.localFileURL});
}

void ExpensePendingListView::dismissRow(const ExpenseRow& row) {
  service_.removeRow(row.id);
}

void ExpensePendingListView::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colours.windowBackground);
  setPalette(palette);
  kitSetTextColour(title_, colours.text);
  kitSetTextColour(count_, colours.secondary);
  for (QLabel* label : std::as_const(emptyTexts_)) kitSetTextColour(label, colours.secondary);
  kitSetSymbol(emptySymbol_, QStringLiteral("tray"), colours.secondary, 26, 28);
}
