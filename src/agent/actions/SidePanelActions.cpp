#include "agent/actions/SidePanelActions.h"

#include "agent/actions/SidePanelAccess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"

QByteArray SidePanelActions::panelTab(const ActionCall& call) {
  const std::optional<QJsonObject> reply =
      call.sidePanel ? call.sidePanel->tabAction(call.action, call.arguments) : std::nullopt;
  if (!reply) {
    const bool opening = call.action == QLatin1String("open_panel_tab");
    const QString verb = opening ? QStringLiteral("opened") : QStringLiteral("closed");
    return ActionReply::json(
        {{QStringLiteral("ok"), false},
         {verb, false},
         {QStringLiteral("reason"), QStringLiteral("no_side_panel")},
         {QStringLiteral("error"),
          opening ? QStringLiteral("open_panel_tab 未打开（no_side_panel）："
                                   "服务端派发动作，不要重试")
                  : QStringLiteral("close_panel_tab 未关闭（no_side_panel）")}});
  }
  return ActionReply::json(*reply);
}

QString SidePanelActions::noWebViewText() {
  return QStringLiteral(
      "当前会话没有可用的 WebView（webview_* 仅在「网页会话」中可用，纯聊天会话不具备）。"
      "请勿重试任何 webview_* 动作，改用其它手段；若目标页面需登录后才能看到内容，"
      "直接告诉用户你拿不到，并请他把内容或导出的文件发给你。");
}

QByteArray SidePanelActions::webView(const ActionCall& call) {
  const std::optional<QJsonObject> reply =
      call.sidePanel ? call.sidePanel->webViewAction(call.action, call.arguments) : std::nullopt;
  if (reply) return ActionReply::json(*reply);
  // Without the side panel no page can be lent: the answer of an empty lease.
  const bool bare = call.action == QLatin1String("webview_debug_tools") ||
                    call.action == QLatin1String("webview_screenshot");
  return ActionReply::error(bare ? noWebViewText()
                                 : call.action + QStringLiteral(": ") + noWebViewText());
}

QByteArray SidePanelActions::openH5Panel(const ActionCall& call) {
  const std::optional<QJsonObject> reply =
      call.sidePanel ? call.sidePanel->openH5Panel(call.arguments) : std::nullopt;
  if (reply) return ActionReply::json(*reply);
  if (!call.arguments.value(QStringLiteral("url")).isString())
    return ActionReply::error(QStringLiteral("missing url"));
  return ActionReply::json({{QStringLiteral("ok"), false},
                            {QStringLiteral("opened"), false},
                            {QStringLiteral("reason"), QStringLiteral("no_side_panel")}});
}
