#include "agent/actions/BrowserActions.h"

#include "agent/actions/BrowserTakeoverAccess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"

QByteArray BrowserActions::requestBrowserTakeover(const ActionCall& call) {
  std::optional<QString> session;
  const QJsonValue given = call.arguments.value(QStringLiteral("session_id"));
  if (given.isString()) {
    session = given.toString();
  } else if (call.browser && call.browser->currentSession) {
    session = call.browser->currentSession();
  }
  BrowserTakeoverAccess::Outcome outcome{
      QStringLiteral("extensionNotConnected"),
      QStringLiteral("浏览器扩展没有连上，没有可接的东西。请让用户先装/开启 Velto 的 Chrome "
                     "扩展，别让他去找按钮。")};
  if (call.browser && call.browser->requestTakeover)
    outcome = call.browser->requestTakeover(session, QStringLiteral("模型显式请求"));
  return ActionReply::ok({{QStringLiteral("action"), QStringLiteral("request_browser_takeover")},
                          {QStringLiteral("surfaced"), outcome.name == QLatin1String("surfaced")},
                          {QStringLiteral("result"), outcome.name},
                          {QStringLiteral("hint"), outcome.hint}});
}
