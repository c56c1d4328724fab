#pragma once

#include "office/blueprints/BlueprintChatView.h"
#include "office/blueprints/BlueprintGalleryView.h"

#include <QWidget>

class BlueprintSessionListView;
class BlueprintSessionStore;

// The blueprint page as the office centre lays it out: the chat (filling the width while there
// are no pages, 220 wide once there are), the gallery while there are pages, and the history
// pane (200 wide) while the chat's history toggle is on. Panes slide in from and out to the
// trailing edge: in 0.25 seconds when the first pages come or the last go, in 0.2 seconds when
// the history is toggled.
class BlueprintPageView : public QWidget {
  Q_OBJECT

 public:
  BlueprintPageView(BlueprintService& service, BlueprintSessionStore& store,
                    BlueprintChatView::Environment chatEnvironment,
                    BlueprintGalleryView::Environment galleryEnvironment,
                    QWidget* parent = nullptr);

  BlueprintChatView* chat() const { return chat_; }
  BlueprintGalleryView* gallery() const { return gallery_; }
  BlueprintSessionListView* history() const { return history_; }

 private:
  void relayout(int duration);

  BlueprintService& service_;
  BlueprintChatView* chat_;
  QWidget* galleryDivider_;
  BlueprintGalleryView* gallery_;
  QWidget* historyDivider_;
  BlueprintSessionListView* history_;
  bool hadPages_ = false;
};
