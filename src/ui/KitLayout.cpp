#include "ui/KitLayout.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

template <typename Box>
Box* kitBox(QWidget* owner, const QMargins& margins, int spacing) {
  auto* box = owner ? new Box(owner) : new Box;
  box->setContentsMargins(margins);
  box->setSpacing(spacing);
  return box;
}

}  // namespace

QVBoxLayout* kitColumn(QWidget* owner, const QMargins& margins, int spacing) {
  return kitBox<QVBoxLayout>(owner, margins, spacing);
}

QHBoxLayout* kitRow(QWidget* owner, const QMargins& margins, int spacing) {
  return kitBox<QHBoxLayout>(owner, margins, spacing);
}

QScrollArea* kitScrollArea(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return area;
}
