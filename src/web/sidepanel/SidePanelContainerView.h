#pragma once

#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelState.h"
#include "web/sidepanel/SidePanelTabBar.h"
#include "web/sidepanel/SidePanelTabBody.h"

#include <QHash>
#include <QWidget>

class SidePanelStore;
class ThemeManager;

// The expanded side panel of one owner: the tab bar over a divider and the bodies of the tabs
// that are built, stacked so that only the active one shows. Hidden bodies stay built, so the
// pages of recently used web tabs keep running behind the active one.
class SidePanelContainerView : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    SidePanelTabBody::Makers bodies;
  };

  SidePanelContainerView(ThemeManager& theme, SidePanelStore& store, const PanelOwner& owner,
                         Parts parts, QWidget* parent = nullptr);

  // The tabs with a body: the active one, and the tabs with a page that the store keeps loaded
  // (across all owners, at most three), in list order.
  static QList<SidePanelTab> mountedTabs(const QHash<PanelOwner, SidePanelState>& states,
                                         const PanelOwner& owner, const SidePanelState& state);

  const PanelOwner& owner() const { return owner_; }
  // Draws the owner's state as the split read it: the bar, and the bodies made, kept or
  // dropped by mountedTabs with the active one on top.
  void render(const SidePanelState& state);

  SidePanelTabBar* tabBar() const { return bar_; }
  // The built bodies in list order.
  QList<SidePanelTabBody*> bodies() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();

  ThemeManager& theme_;
  SidePanelStore& store_;
  PanelOwner owner_;
  Parts parts_;
  SidePanelTabBar* bar_;
  QWidget* stack_;
  QHash<QString, SidePanelTabBody*> bodies_;
  QStringList order_;
  bool shownOnce_ = false;
};
