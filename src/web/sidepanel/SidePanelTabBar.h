#pragma once

#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelState.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class KitButton;
class KitMenu;
class SidePanelStore;
class SidePanelTabChip;
class ThemeManager;

// The strip at the top of the side panel: one chip per tab of the owner in the stored order,
// the all-tabs menu and the button that hides the panel while keeping its tabs. Every change
// goes to the store; the bar is drawn again from the state the container hands it. Tabs of
// office files go through the store's editors when they close or move.
class SidePanelTabBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 32;

  struct MenuEntry {
    QString text;
    QString symbol;  // empty for none
    std::function<void()> run;
  };

  SidePanelTabBar(ThemeManager& theme, SidePanelStore& store, const PanelOwner& owner,
                  QWidget* parent = nullptr);

  // Draws the owner's state; the strip follows a newly active tab.
  void render(const SidePanelState& state);

  // The context menu of a tab's chip and the all-tabs menu, in their order.
  QList<MenuEntry> contextEntries(const QString& tabId) const;
  QList<MenuEntry> allTabsEntries() const;

  // Moves a tab one place left (-1) or right (+1); the ends stay where they are.
  void moveTab(const QString& tabId, int offset);
  // Puts the tab whose id was dropped at the place of `targetTabId`; any other text does
  // nothing.
  void dropTab(const QString& droppedText, const QString& targetTabId);
  // Hides the owner's panel; its tabs stay.
  void collapse();

  QList<SidePanelTabChip*> chips() const { return chips_; }
  QScrollArea* strip() const { return strip_; }
  KitButton* allTabsButton() const { return allTabs_; }
  KitButton* collapseButton() const { return collapse_; }
  // Opens the all-tabs menu under its button.
  KitMenu* showAllTabsMenu();
  // Room kept above the bar's row for the window's buttons when they lie over the bar: the
  // buttons get a strip of their own, apart from the panel's buttons.
  void setTopInset(int inset);

 private:
  void closeOthers(const QString& tabId, bool rightOnly);
  void closeInTurn(QStringList ids, const QString& keep, const std::optional<QString>& tenant);
  void showContextMenu(const QString& tabId, const QPoint& globalPos);
  void applyTheme();

  ThemeManager& theme_;
  SidePanelStore& store_;
  PanelOwner owner_;
  SidePanelState state_;
  QScrollArea* strip_;
  QWidget* row_;
  QHBoxLayout* rowLayout_;
  KitButton* allTabs_;
  KitButton* collapse_;
  QList<SidePanelTabChip*> chips_;
};
