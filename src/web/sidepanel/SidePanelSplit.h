#pragma once

#include "web/host/PanelOwner.h"
#include "web/host/SidePanelKind.h"
#include "web/sidepanel/SidePanelContainerView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CloudPCControl;
class SettingsStore;
class ThemeManager;
class SidePanelStore;
class SidePanelStrip;

// The right-hand side beside the chat, the web chat or a project page: for the owner in the
// foreground nothing, a narrow strip while its panel is hidden, or the expanded panel behind a
// drag handle. The panel's width follows the active tab's minimum, the room kept for the chat
// and the width the user last dragged it to, which every place shares ("side_panel_width").
class SidePanelSplit : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* widthKey = "side_panel_width";
  static constexpr double defaultPanelWidth = 280;
  static constexpr double chatRoom = 300;
  static constexpr double unmeasuredLimit = 900;
  static constexpr int stripWidth = 22;
  static constexpr int handleWidth = 1;
  static constexpr int grabWidth = 9;

  struct Environment {
    SidePanelStore& store;
    CloudPCControl& cloudPC;
    SettingsStore& defaults;
    ThemeManager& theme;
    // The owner in the foreground; none shows nothing.
    std::function<std::optional<PanelOwner>()> owner;
    // The measured width of the area that holds the chat and the panel; 0 while unmeasured.
    std::function<double()> hostWidth;
    SidePanelContainerView::Parts parts;
  };

  enum class Shows { nothing, strip, panel };

  // What the width rule reads.
  struct WidthInputs {
    std::optional<SidePanelKind> activeKind;  // none without an active tab
    double hostWidth = 0;
    double storedWidth = 0;  // 0: never dragged
    double defaultWidth = defaultPanelWidth;
    bool enlargedCloudPC = false;
  };

  static double minimumWidth(std::optional<SidePanelKind> activeKind);
  static double widthLimit(const WidthInputs& in);
  static double panelWidth(const WidthInputs& in);
  // The width after dragging the handle `dx` to the right of where the drag began at `base`.
  static double draggedWidth(const WidthInputs& in, double base, double dx);
  // What an owner's state (none when the owner has no tabs) shows.
  static Shows shows(const std::optional<SidePanelState>& state);

  explicit SidePanelSplit(Environment environment, double defaultWidth = defaultPanelWidth,
                          QWidget* parent = nullptr);

  // The id of the owner's active tab when it is an enlarged cloud PC that is not closed.
  std::optional<QString> enlargedCloudPCTab(const SidePanelState& state) const;
  WidthInputs widthInputs(const SidePanelState& state) const;
  // Shows the owner's hidden panel again; its active tab stays as it was.
  void expandPanel(const PanelOwner& owner);
  void setDefaultWidth(double width);

  Shows showing() const { return showing_; }
  SidePanelStrip* strip() const { return strip_; }
  SidePanelContainerView* container() const { return container_; }
  QWidget* grabArea() const { return grab_; }

 public Q_SLOTS:
  // Reads the owner's state again and shows what it calls for.
  void refresh();

 Q_SIGNALS:
  // The area holding the chat and the panel (this split's parent) took a new width.
  void hostWidthMeasured(double width);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  void dragBy(double dx);
  void applyTheme();

  Environment environment_;
  double defaultWidth_;
  Shows showing_ = Shows::nothing;
  std::optional<PanelOwner> shownOwner_;
  SidePanelStrip* strip_;
  QWidget* handle_;
  QWidget* grab_;
  QPointer<SidePanelContainerView> container_;
  QPointer<QWidget> host_;
  std::optional<double> dragBase_;
  std::optional<double> dragStartX_;
  bool refreshQueued_ = false;
};
