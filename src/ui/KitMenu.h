#pragma once

#include <QMenu>

// The kit's menu: a QMenu (drawn by the kit style) that opens next to an anchor widget with the
// popover's placement rule: inside the anchor's window, below the anchor or above it near the
// window's bottom edge.
class KitMenu : public QMenu {
  Q_OBJECT

 public:
  using QMenu::QMenu;

  void popupAt(QWidget* anchor);
  // Whether the last `popupAt` placed the menu above the anchor.
  bool opensUpward() const { return isAbove_; }

 private:
  bool isAbove_ = false;
};
