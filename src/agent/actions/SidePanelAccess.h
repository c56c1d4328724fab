#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What the panel and page actions ask of the side panel, the H5 panels and the pages they show;
// the app gives it at start-up. Each runs off the main thread and answers the reply object, or
// none when there is nothing to ask: then the tab actions answer that there is no side panel,
// the page actions that there is no web view and "open_h5_panel" that it opened nothing.
class SidePanelAccess {
 public:
  virtual ~SidePanelAccess() = default;

  // "open_panel_tab", "close_panel_tab".
  virtual std::optional<QJsonObject> tabAction(const QString& action,
                                               const QJsonObject& payload) const = 0;
  // "webview_eval", "webview_call_tool", "webview_debug_tools", "webview_get_hints",
  // "webview_navigate", "webview_url", "webview_screenshot".
  virtual std::optional<QJsonObject> webViewAction(const QString& action,
                                                   const QJsonObject& payload) const = 0;
  // "open_h5_panel".
  virtual std::optional<QJsonObject> openH5Panel(const QJsonObject& payload) const = 0;
};

class NullSidePanelAccess final : public SidePanelAccess {
 public:
  std::optional<QJsonObject> tabAction(const QString&, const QJsonObject&) const override {
    return std::nullopt;
  }
  std::optional<QJsonObject> webViewAction(const QString&, const QJsonObject&) const override {
    return std::nullopt;
  }
  std::optional<QJsonObject> openH5Panel(const QJsonObject&) const override { return std::nullopt; }
};
