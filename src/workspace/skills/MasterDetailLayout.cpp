#include "workspace/skills/MasterDetailLayout.h"

MasterDetailLayout::MasterDetailLayout(const Builder& master, const Builder& detail,
                                       QWidget* parent)
    : QSplitter(Qt::Horizontal, parent) {
  setChildrenCollapsible(false);
  setHandleWidth(1);
  QWidget* masterView = master();
  // The splitter honours the column's own limits while the divider is dragged.
  masterView->setMinimumWidth(masterMinWidth);
  masterView->setMaximumWidth(masterMaxWidth);
  addWidget(masterView);
  addWidget(detail());
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
  setSizes({masterIdealWidth, 1 << 20});
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MasterDetailLayout::replaceDetail(QWidget* detailView) {
  const QList<int> sizes = this->sizes();
  QWidget* old = widget(1);
  replaceWidget(1, detailView);
  if (old) old->deleteLater();
  setStretchFactor(1, 1);
  setSizes(sizes);
}
