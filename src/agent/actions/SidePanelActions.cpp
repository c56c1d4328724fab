#include "agent/actions/SidePanelActions.h"

#include "agent/actions/SidePanelAccess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"

QByteArray SidePanelActions::panelTab(const ActionCall& call) {
  if (!call.sidePanel || !call.sidePanel->tabAction) {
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
  return ActionReply::json(call.sidePanel->tabAction(call.action, call.arguments));
}
