#include "office/blueprints/BlueprintPageView.h"

#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionListView.h"
#include "office/blueprints/BlueprintWidgets.h"
#include "ui/CentreLoadState.h"
#include "ui/KitLayout.h"
#include "ui/PaneGlide.h"

#include <QHBoxLayout>

#include <algorithm>

namespace {

constexpr int kPagesGlide = 250;
constexpr int kHistoryGlide = 200;
constexpr int kNarrowChat = 220;
constexpr int kHistoryWidth = 200;

QWidget* verticalDivider(QWidget* parent) {
  QWidget* line =
      BlueprintWidgets::pane([](const BlueprintColors& c) { return c.separator; }, parent);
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
  // Its page is the app's own; nothing comes from the service before it shows.
  reportCentreLoadState(*this, CentreLoadState::loaded);
  auto* row = kitRow(this, {}, 0);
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
  connect(&service_, &BlueprintService::htmlPagesChanged, this,
          [this] { relayout(service_.htmlPages().isEmpty() == !hadPages_ ? 0 : kPagesGlide); });
  connect(chat_, &BlueprintChatView::showHistoryChanged, this, [this] { relayout(kHistoryGlide); });
  relayout(0);
}

void BlueprintPageView::relayout(int duration) {
  const bool hasPages = !service_.htmlPages().isEmpty();
  hadPages_ = hasPages;
  const bool history = chat_->showHistory();
  if (hasPages) {
    chat_->setMinimumWidth(0);
    PaneGlide::slideInFixed(chat_, kNarrowChat, duration);
  } else {
    PaneGlide::stop(chat_);
    chat_->setMinimumWidth(300);
    chat_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  galleryDivider_->setVisible(hasPages);
  if (hasPages && !PaneGlide::isShown(gallery_)) {
    // The gallery stretches: it grows to the room the other panes leave, then may take more.
    const int room = std::max(0, width() - kNarrowChat - 1 - (history ? kHistoryWidth + 1 : 0));
    const int from = gallery_->isHidden() ? 0 : gallery_->width();
    gallery_->setProperty("slidingOut", false);
    if (gallery_->isHidden()) gallery_->setMaximumWidth(0);
    gallery_->show();
    PaneGlide::glideWidth(gallery_, "maximumWidth", from, room, duration,
                          [this] { gallery_->setMaximumWidth(QWIDGETSIZE_MAX); });
  } else if (!hasPages) {
    PaneGlide::slideOut(gallery_, duration);
  }
  historyDivider_->setVisible(history);
  if (history)
    PaneGlide::slideInFixed(history_, kHistoryWidth, duration);
  else
    PaneGlide::slideOut(history_, duration);
}
