#include "features/expense/ExpensePane.h"
#include "features/expense/ExpenseViewKit.h"

#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpenseChatView.h"
#include "features/expense/ExpensePendingListView.h"
#include "ui/CentreLoadState.h"
#include "ui/KitLayout.h"
#include "ui/KitSurface.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

ExpensePane::ExpensePane(AutoExpenseService& service, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      chat_(new ExpenseChatView(service, this)),
      listHolder_(new QWidget(this)),
      list_(new ExpensePendingListView(service, clock, listHolder_)) {
  setObjectName(QStringLiteral("expensePane"));
  auto* row = kitRow(this, {}, 0);
  row->addWidget(chat_, 1);
  row->addWidget(ExpenseViewKit::divider(Qt::Vertical, this));
  auto* holder = new QHBoxLayout(listHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(list_, 0, Qt::AlignLeft);
  listHolder_->setMaximumWidth(ExpensePendingListView::columnWidth);
  // A minimum of its own, so the pane's minimum never follows the width the list was last given.
  listHolder_->setMinimumWidth(ExpensePendingListView::narrowWidth);
  row->addWidget(listHolder_);
  followCentreLoadState(
      *this, &service,
      [service = &service] {
        if (service->listLoadFailed()) return CentreLoadState::failed;
        if (service->isLoadingList()) return CentreLoadState::loading;
        return service->pendingInvoices().isEmpty() ? CentreLoadState::empty
                                                    : CentreLoadState::loaded;
      },
      &AutoExpenseService::listLoadFailedChanged, &AutoExpenseService::isLoadingListChanged,
      &AutoExpenseService::pendingInvoicesChanged);
}

void ExpensePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list keeps its full column while the chat has its minimum beside it, then gives way.
  const int room = width() - 1 - ExpenseChatView::minimumChatWidth;
  list_->setFixedWidth(
      std::clamp(room, ExpensePendingListView::narrowWidth, ExpensePendingListView::columnWidth));
}

void ExpensePane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (revealed_) return;
  revealed_ = true;
  // The column comes in from the trailing edge while it fades in.
  auto* fade = new QGraphicsOpacityEffect(list_);
  list_->setGraphicsEffect(fade);
  auto* group = new QParallelAnimationGroup(this);
  auto* width = new QPropertyAnimation(listHolder_, "maximumWidth", group);
  width->setStartValue(0);
  width->setEndValue(ExpensePendingListView::columnWidth);
  connect(width, &QVariantAnimation::valueChanged, listHolder_, [this](const QVariant& value) {
    listHolder_->setMinimumWidth(std::min(value.toInt(), ExpensePendingListView::narrowWidth));
  });
  auto* opacity = new QPropertyAnimation(fade, "opacity", group);
  opacity->setStartValue(0.0);
  opacity->setEndValue(1.0);
  for (QPropertyAnimation* animation : {width, opacity}) {
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
  }
  connect(group, &QAbstractAnimation::finished, list_,
          [this] { list_->setGraphicsEffect(nullptr); });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}
