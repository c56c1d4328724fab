#pragma once

#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QWidget>

#include <optional>

class SidePanelWebViewPool;
class WebView;

// The widget in which a side-panel tab shows its pooled web view. It borrows the view: when it
// goes, the view leaves it and stays in the pool with its page.
class PooledWebViewHost : public QWidget {
  Q_OBJECT

 public:
  PooledWebViewHost(SidePanelWebViewPool& pool, const SidePanelTab& tab, const PanelOwner& owner,
                    const std::optional<QString>& kzqToken = std::nullopt,
                    std::optional<double> pageZoom = std::nullopt, QWidget* parent = nullptr);
  ~PooledWebViewHost() override;

  // Takes the tab, owner, token and zoom again and mounts the tab's view when it may be.
  void update(const SidePanelTab& tab, const PanelOwner& owner,
              const std::optional<QString>& kzqToken, std::optional<double> pageZoom);
  void mount();
  // Lets the mounted view go; it stays in the pool.
  void dismantle();
  WebView* mountedView() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  SidePanelWebViewPool& pool_;
  SidePanelTab tab_;
  PanelOwner owner_;
  std::optional<QString> kzqToken_;
  std::optional<double> pageZoom_;
};
