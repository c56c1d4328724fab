#pragma once

#include "web/panels/EmbeddedWebPanel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class ThemeManager;

// What the panel's toolbar reads besides the web view: the tenant that sees the debug button,
// the own web domain whose pages follow the dark mode, and the menu's platform token.
struct WebPanelViewSettings {
  QString debugTenantCode;
  QString ownWebDomain;
  std::function<std::optional<QString>()> tenantCode;
  std::function<std::optional<QString>()> menuKzqToken;
};

// The embedded web panel as the user sees it: a toolbar (back, globe, title, home, refresh and,
// for the debug tenant, the credential diagnostics) above the panel's web view. The web view
// stays in the registry's cache when the view goes; a new identity (session, else URL) takes a
// new hold on it. The toolbar acts on the registry's current web view. Main thread.
class WebPanelView : public QWidget {
  Q_OBJECT

 public:
  WebPanelView(const EmbeddedWebPanelEnvironment& env, WebPanelViewSettings settings,
               ThemeManager& theme, QWidget* parent = nullptr);
  ~WebPanelView() override;

  // Shows `page` under `title`: the make step for a new identity, the update step otherwise.
  void showPage(const QString& title, const EmbeddedWebPanelPage& page);

  void goHome();
  void requestReload();
  void logDebugInfo();
  void applyThemeHash(bool dark);
  // Sets or clears "dark=1" among the parameters after "?" in location.hash.
  static QString themeHashScript(bool dark);

  QWidget* toolbar() const { return toolbar_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* debugButton() const { return debug_; }
  EmbeddedWebPanel* panel() const { return panel_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void restyle();
  void releaseWebView();
  WebView* current() const;

  EmbeddedWebPanelEnvironment env_;
  WebPanelViewSettings settings_;
  ThemeManager& theme_;
  bool dark_ = false;
  EmbeddedWebPanelPage page_;
  QString identity_;
  QPointer<EmbeddedWebPanel> panel_;
  QPointer<WebView> shown_;
  QWidget* toolbar_;
  QToolButton* back_;
  QLabel* globe_;
  QLabel* title_;
  QToolButton* home_;
  QToolButton* refresh_;
  QToolButton* debug_;
  QWidget* divider_;
  QVBoxLayout* column_;
};
