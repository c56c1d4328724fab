#pragma once

#include "core/Port.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelTab.h"
#include "web/sidepanel/SidePanelTabBody.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PooledWebViewHost;
class QLabel;
class QToolButton;
class QUrl;
class QVBoxLayout;
class SidePanelWebViewPool;
class ThemeManager;

// The chat, as a web tab asks whether a turn is under way.
class WebTabChat {
 public:
  virtual ~WebTabChat() = default;
  virtual bool isPending() = 0;
};

// No chat: no turn is under way, so the page always takes the mouse.
class NoWebTabChat : public WebTabChat {
 public:
  bool isPending() override { return false; }
};

// The web tabs' neighbours above the web, made with the side panel's services and bound by the
// wiring.
struct WebTabNeighbours {
  Port<WebTabChat, NoWebTabChat> chat{"webTab.chat"};
};

// A report or web tab: a toolbar (back, the kind's symbol, the title, home, reload) over the
// tab's pooled page. While a chat turn is under way a web tab's page takes no mouse input; a
// report's always does. An address that does not parse shows "无效的页面地址".
class WebTabContent : public QWidget, public SidePanelTabBody::Content {
  Q_OBJECT

 public:
  struct Environment {
    SidePanelWebViewPool& pool;
    ThemeManager& theme;
    // Whether the page's host is the business platform, the only one given the platform token.
    std::function<bool(const QUrl&)> isBusinessPlatform;
    // The business menu's platform token, and its fetch, which refreshes the token.
    std::function<std::optional<QString>()> platformToken;
    std::function<void()> fetchMenuIfNeeded;
    // A tab given none has its own, unbound.
    std::shared_ptr<WebTabNeighbours> neighbours;
    // Lays a layer over `covered` that swallows the mouse; shown and hidden by this view.
    std::function<QWidget*(QWidget* covered)> makeBlocker;
  };

  WebTabContent(const SidePanelTab& tab, const PanelOwner& owner, Environment environment,
                QWidget* parent = nullptr);

  void showTab(const SidePanelTab& tab) override;
  // The token or the chat's pending flag changed.
  void refresh();

  // The token handed to the page: the menu's, else the tab's own, for the business platform
  // only.
  std::optional<QString> pageToken() const;
  PooledWebViewHost* host() const { return host_; }
  QWidget* blocker() const { return blocker_; }
  QToolButton* backButton() const { return back_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();

  SidePanelTab tab_;
  PanelOwner owner_;
  Environment environment_;
  QVBoxLayout* column_;
  QWidget* toolbar_;
  QWidget* divider_;
  QToolButton* back_;
  QLabel* kindIcon_;
  QLabel* title_;
  QToolButton* home_;
  QToolButton* reload_;
  PooledWebViewHost* host_ = nullptr;
  QPointer<QWidget> blocker_;
  bool shownOnce_ = false;
};
