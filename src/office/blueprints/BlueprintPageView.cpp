#include "office/blueprints/BlueprintPageView.h"

#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionListView.h"
#include "office/blueprints/BlueprintWidgets.h"

#include <QHBoxLayout>

namespace {

QWidget* verticalDivider(QWidget* parent) {
  QWidget* line = BlueprintWidgets::pane([](const BlueprintColors& c) { return c.separator; }, parent);
  line->setFixedWidth(1);
  return line;
}

}  // namespace

BlueprintPageView::BlueprintPageView(BlueprintService& service, BlueprintSessionStore& store,
                                     BlueprintChatView::Environment chatEnvironment,
                                     BlueprintGalleryView::Environment galleryEnvironment,
                                     QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("BlueprintPageView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  chat_ = new BlueprintChatView(service, std::move(chatEnvironment), this);
  galleryDivider_ = verticalDivider(this);
  gallery_ = new BlueprintGalleryView(service, std::move(galleryEnvironment), this);
  historyDivider_ = verticalDivider(this);
  history_ = new BlueprintSessionListView(store, service, this);
  row->addWidget(chat_, 1);
  row->addWidget(galleryDivider_);
  row->addWidget(gallery_, 3);
  row->addWidget(historyDivider_);
  row->addWidget(history_);
  connect(&service_, &BlueprintService::htmlPagesChanged, this, &BlueprintPageView::relayout);
  connect(chat_, &BlueprintChatView::showHistoryChanged, this, &BlueprintPageView::relayout);
  relayout();
}

void BlueprintPageView::relayout() {
  const bool hasPages = !service_.htmlPages().isEmpty();
  if (hasPages) {
    chat_->setMinimumWidth(220);
    chat_->setMaximumWidth(220);
  } else {
    chat_->setMinimumWidth(300);
    chat_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  galleryDivider_->setVisible(hasPages);
  gallery_->setVisible(hasPages);
  historyDivider_->setVisible(chat_->showHistory());
  history_->setVisible(chat_->showHistory());
}
