#include "features/expense/RemoteSelectField.h"

#include "features/expense/ExpensePickerRow.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/RemoteOptionsPager.h"
#include "features/expense/SelectTriggerLabel.h"
#include "features/expense/StaticSelectField.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitPopover.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kBlocked = QStringLiteral("请先选择上级");

enum Page { spinnerPage, noticePage, listPage };

}  // namespace

RemoteSelectField::RemoteSelectField(AutoExpenseService& service, const FormField& field,
                                     const QMap<QString, QString>& dependsParams, FieldEdit onPick,
                                     QWidget* parent)
    : QWidget(parent),
      field_(field),
      onPick_(std::move(onPick)),
      pager_(new RemoteOptionsPager(service, field, this)),
      trigger_(new SelectTriggerLabel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(trigger_);
  pager_->setDependsParams(dependsParams);
  connect(trigger_, &QAbstractButton::clicked, this, &RemoteSelectField::openPicker);
  connect(pager_, &RemoteOptionsPager::changed, this, &RemoteSelectField::syncPanel);
  syncTrigger();
}

RemoteSelectField::~RemoteSelectField() {
  // The popup lives in the window, not under this field.
  if (popover_) popover_->deleteLater();
}

void RemoteSelectField::setField(const FormField& field,
                                 const QMap<QString, QString>& dependsParams) {
  field_ = field;
  pager_->setField(field);
  pager_->setDependsParams(dependsParams);
  syncTrigger();
  syncPanel();
}

void RemoteSelectField::syncTrigger() {
  const bool blocked = pager_->isBlocked();
  trigger_->setText(fieldDisplayText(field_, blocked ? kBlocked : QStringLiteral("请选择")));
  trigger_->setPlaceholder(field_.value.isEmpty());
  trigger_->setDisabledLook(blocked);
  trigger_->setEnabled(!blocked);
  trigger_->setToolTip(blocked ? kBlocked : QString());
}

bool RemoteSelectField::isPickerOpen() const {
  return popover_ && popover_->isOpen();
}

void RemoteSelectField::openPicker() {
  if (pager_->isBlocked()) return;
  if (!popover_) {
    popover_ = new KitPopover(trigger_);
    popover_->setContent(buildPanel());
  }
  syncPanel();
  popover_->open();
  pager_->open();
}

void RemoteSelectField::pick(const QString& value, const QString& label) {
  onPick_(value, label);
  if (popover_) popover_->close();
}

QWidget* RemoteSelectField::buildPanel() {
  auto* panel = new QWidget;
  panel->setFixedSize(pickerWidth, pickerHeight);
  auto* column = kitColumn(panel, {}, 0);
  const ExpenseColors colours = ExpenseViewKit::colours();
  if (pager_->isSearchable()) {
    auto* bar = new QWidget(panel);
    auto* row = kitRow(bar, {8, 8, 8, 8}, 6);
    row->addWidget(kitSymbol(QStringLiteral("magnifyingglass"), colours.secondary, 12, bar, 14));
    search_ = new QLineEdit(bar);
    search_->setFrame(false);
    search_->setFont(appFont(13));
    search_->setPlaceholderText(QStringLiteral("输入关键字搜索"));
    search_->setText(pager_->keyword());
    row->addWidget(search_, 1);
    column->addWidget(bar);
    column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, panel));
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { pager_->setKeyword(text); });
    connect(search_, &QLineEdit::returnPressed, pager_, &RemoteOptionsPager::submitKeyword);
  }
  area_ = new QStackedWidget(panel);
  auto* spinnerBox = new QWidget(area_);
  auto* spinnerColumn = new QVBoxLayout(spinnerBox);
  spinnerColumn->addWidget(new SpinnerView(16, colours.secondary, spinnerBox), 0, Qt::AlignCenter);
  area_->insertWidget(spinnerPage, spinnerBox);
  notice_ = kitLabel(QString(), kitFont(KitTextStyle::callout), {}, area_);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setContentsMargins(16, 16, 16, 16);
  kitSetTextColour(notice_, colours.secondary);
  area_->insertWidget(noticePage, notice_);
  const KitScrollColumn list = makeScrollColumn(area_, 6, 2);
  scroll_ = list.scroll;
  rows_ = list.rows;
  area_->insertWidget(listPage, scroll_);
  column->addWidget(area_, 1);
  return panel;
}

QList<ExpensePickerRow*> RemoteSelectField::pickerRows() const {
  return scroll_ ? scroll_->widget()->findChildren<ExpensePickerRow*>()
                 : QList<ExpensePickerRow*>();
}

QString RemoteSelectField::listNotice() const {
  return area_ && area_->currentIndex() == noticePage ? notice_->text() : QString();
}

void RemoteSelectField::syncPanel() {
  if (!area_) return;
  const QList<FieldOption>& options = pager_->options();
  if (pager_->loading() && options.isEmpty()) {
    area_->setCurrentIndex(spinnerPage);
  } else if (pager_->errorText()) {
    notice_->setText(*pager_->errorText());
    area_->setCurrentIndex(noticePage);
  } else if (options.isEmpty()) {
    notice_->setText(pager_->isSearchable() ? QStringLiteral("输入关键字后回车搜索")
                                            : QStringLiteral("无可选项"));
    area_->setCurrentIndex(noticePage);
  } else {
    area_->setCurrentIndex(listPage);
  }
  // The entries are rebuilt from the pager's list: rows stay few (pages of 20 picked by hand).
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    kitRetire(item->widget());
    delete item;
  }
  loadMore_ = nullptr;
  QWidget* list = scroll_->widget();
  int at = 0;
  for (const FieldOption& option : options) {
    auto* row = new ExpensePickerRow(option.label, option.value == field_.value, list);
    connect(row, &QAbstractButton::clicked, this,
            [this, option] { pick(option.value, option.label); });
    rows_->insertWidget(at++, row);
  }
  if (pager_->hasMore() && !options.isEmpty()) {
    loadMore_ = new KitSymbolButton(list);
    const bool loading = pager_->loading();
    loadMore_->setText(loading ? QStringLiteral("加载中…") : QStringLiteral("加载更多"));
    loadMore_->setLook(KitSymbolButton::Look{
        .font = appFont(12), .colour = ExpenseViewKit::colours().accent, .height = 12 + 16});
    loadMore_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(loadMore_, &QAbstractButton::clicked, pager_, &RemoteOptionsPager::loadMore);
    rows_->insertWidget(at, loadMore_);
  }
}
