#pragma once

#include "features/dataanalysis/DADashboardWebView.h"

#include <QWidget>

class ConfigManager;
class DADashboardController;
class KitSymbolButton;

// The centre's left pane: a toolbar (back, forward, home, the title, refresh and, for the
// debug tenant, the bridge probe) over the dashboard's web view.
class DADashboardPanelView : public QWidget {
  Q_OBJECT

 public:
  DADashboardPanelView(DADashboardEnvironment environment, const ConfigManager& config,
                       std::optional<QString> token,
                       std::function<void(const QJsonObject&)> onContextInjected,
                       std::function<QJsonObject()> currentContext, QWidget* parent = nullptr);

  DADashboardController& controller() const { return *ctrl_; }
  DADashboardWebView& dashboard() const { return *dashboard_; }
  KitSymbolButton* backButton() const { return back_; }
  KitSymbolButton* forwardButton() const { return forward_; }
  KitSymbolButton* debugButton() const { return debug_; }
  // Logs what the page can reach of the bridge.
  void probeBridge();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KitSymbolButton* toolButton(const QString& symbol, const QString& tip, bool orange = false);

  DADashboardController* ctrl_;
  QWidget* toolbar_;
  KitSymbolButton* back_;
  KitSymbolButton* forward_;
  KitSymbolButton* debug_ = nullptr;
  DADashboardWebView* dashboard_;
};
