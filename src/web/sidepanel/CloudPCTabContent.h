#pragma once

#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelTab.h"
#include "web/sidepanel/SidePanelTabBody.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class CloudPCControl;
class PooledWebViewHost;
class QLabel;
class QPushButton;
class QToolButton;
class SidePanelWebViewPool;
class ThemeManager;

// A cloud-PC tab: who controls the cloud PC, the takeover, enlarge and reconnect buttons, and
// the remote screen scaled to fit with black bands, which ignores the mouse while the AI is in
// control. While shown it asks the control store every 10 seconds whether the cloud PC still
// runs, until it is known to be shut down.
class CloudPCTabContent : public QWidget, public SidePanelTabBody::Content {
  Q_OBJECT

 public:
  static constexpr int screenWidth = 1280;
  static constexpr int screenHeight = 800;
  static constexpr std::chrono::milliseconds checkInterval{10'000};

  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Environment {
    SidePanelWebViewPool& pool;
    CloudPCControl& control;
    ThemeManager& theme;
    // The view token of a cloud-PC view page of the API server; none for any other address.
    std::function<std::optional<QString>(const QString& url)> viewToken;
    std::function<QWidget*(QWidget* covered)> makeBlocker;
    DelayScheduler schedule;
  };

  // Where the remote screen lies in an area of `size`, and the page zoom it takes.
  struct Screen {
    QRect frame;
    double zoom = 1;
  };
  static Screen screenIn(QSize area, bool closed);

  CloudPCTabContent(const SidePanelTab& tab, const PanelOwner& owner, Environment environment,
                    QWidget* parent = nullptr);
  ~CloudPCTabContent() override;

  void showTab(const SidePanelTab& tab) override;

  QLabel* status() const { return status_; }
  QPushButton* takeoverButton() const { return takeover_; }
  QToolButton* enlargeButton() const { return enlarge_; }
  QToolButton* reconnectButton() const { return reconnect_; }
  QWidget* screenArea() const { return area_; }
  PooledWebViewHost* host() const { return host_; }
  QWidget* blocker() const { return blocker_; }

 private:
  void render();
  void placeScreen();
  void startCheck();
  void check(std::shared_ptr<bool> alive);
  void reconnect();

  SidePanelTab tab_;
  PanelOwner owner_;
  Environment environment_;
  QWidget* toolbar_;
  QWidget* divider_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* status_;
  QPushButton* takeover_;
  QToolButton* enlarge_;
  QToolButton* reconnect_;
  QWidget* area_;
  PooledWebViewHost* host_;
  QPointer<QWidget> blocker_;
  // The running check's flag; cleared to end it when the view goes or the address changes.
  std::shared_ptr<bool> checkAlive_;
};
