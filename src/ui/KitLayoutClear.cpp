#include "ui/KitLayoutClear.h"

#include <QLayout>
#include <QWidget>

void kitRetire(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void kitClearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

void kitRetireWidget(QLayout* layout, QWidget* widget) {
  if (!widget) return;
  layout->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

void kitRetireLayoutWidgets(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) kitRetire(widget);
    delete item;
  }
}
