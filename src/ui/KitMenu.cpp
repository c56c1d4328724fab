#include "ui/KitMenu.h"

#include "ui/KitPlacement.h"

void KitMenu::popupAt(QWidget* anchor) {
  QWidget* window = anchor->window();
  const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  const KitPlacement placement = KitPlacement::place(anchorRect, sizeHint(), bounds);
  isAbove_ = placement.isAbove;
  popup(placement.topLeft);
}
