#pragma once

#include "ui/HoverFade.h"

#include "web/sidepanel/SidePanelTab.h"

#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class ThemeManager;

// One tab in the side panel's tab bar: the kind's symbol, the title cut in the middle, a dot
// while the agent works on the page, and a close button that shows on the active or hovered
// chip. A click selects the tab; the chip is dragged as the tab's id in plain text and takes
// plain text dropped on it.
class SidePanelTabChip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int titleMaxWidth = 140;

  struct Actions {
    std::function<void()> select;
    std::function<void()> close;
    std::function<void(const QPoint& globalPos)> contextMenu;
    // The text dropped on this chip, handed over on a later turn of the main loop.
    std::function<void(const QString& text)> drop;
  };

  SidePanelTabChip(ThemeManager& theme, const SidePanelTab& tab, bool active, Actions actions,
                   QWidget* parent = nullptr);

  // The symbol of a tab kind, on chips and in the all-tabs menu.
  static QString kindSymbol(SidePanelKind kind);

  const SidePanelTab& tab() const { return tab_; }
  bool isActive() const { return active_; }
  bool isHovering() const { return hover_->isHovering(); }
  QToolButton* closeButton() const { return close_; }
  // The title as drawn, cut in the middle to fit.
  QString shownTitle() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateCloseButton();
  int titleWidth() const;

  ThemeManager& theme_;
  SidePanelTab tab_;
  bool active_;
  Actions actions_;
  QToolButton* close_;
  HoverFade* hover_ = nullptr;
  std::optional<QPoint> pressAt_;
};
