#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// What the panel and page actions ask of the side panel, the H5 panels and the pages they show;
// the app gives it at start-up. Each runs off the main thread and answers the reply object.
// Until given, the tab actions answer that there is no side panel, the page actions that there
// is no web view and "open_h5_panel" that it opened nothing.
struct SidePanelAccess {
  // "open_panel_tab", "close_panel_tab".
  std::function<QJsonObject(const QString& action, const QJsonObject& payload)> tabAction;
  // "webview_eval", "webview_call_tool", "webview_debug_tools", "webview_get_hints",
  // "webview_navigate", "webview_url", "webview_screenshot".
  std::function<QJsonObject(const QString& action, const QJsonObject& payload)> webViewAction;
  // "open_h5_panel".
  std::function<QJsonObject(const QJsonObject& payload)> openH5Panel;
};
