#include "chat/engine/ToolCallContent.h"

#include "chat/engine/ActionScope.h"
#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>

namespace {

const QString toolCallSessionKey = QStringLiteral("session_id");

bool toolCallIsSessionAware(const QString& action) {
  static const QSet<QString> actions = {
      QStringLiteral("open_h5_panel"),
      QStringLiteral("open_panel_tab"),
      QStringLiteral("close_panel_tab"),
      QStringLiteral("webview_eval"),
      QStringLiteral("webview_call_tool"),
      QStringLiteral("webview_debug_tools"),
      QStringLiteral("webview_url"),
      QStringLiteral("webview_navigate"),
      QStringLiteral("webview_screenshot"),
      QStringLiteral("webview_get_hints"),
      QStringLiteral("request_browser_takeover"),
  };
  return actions.contains(action);
}

// Actions that drive the desktop hold the computer-use lock in the name of the session that
// asked; the tool input never chooses that name.
bool toolCallDrivesDesktop(const QString& action) {
  static const QSet<QString> actions = {
      QStringLiteral("mouse_click"), QStringLiteral("mouse_move"), QStringLiteral("mouse_drag"),
      QStringLiteral("scroll"),      QStringLiteral("type_text"),  QStringLiteral("key_press"),
      QStringLiteral("app_launch"),
  };
  return actions.contains(action);
}

QString toolCallCompact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

QJsonObject ToolCallContent::injectSessionId(QJsonObject input, const QString& sessionId) {
  const std::optional<QString> action = JsonRead::string(input, QStringLiteral("action"));
  if (!action) return input;
  if (*action == QLatin1String("office_editor") || toolCallDrivesDesktop(*action)) {
    input.insert(toolCallSessionKey, sessionId);
  } else if (toolCallIsSessionAware(*action) && !sessionId.isEmpty()) {
    // The panel, page and browser-takeover actions work for the calling session; the input
    // never names another session.
    input.insert(toolCallSessionKey, sessionId);
  }
  return input;
}

ToolCallContent::BrowserCall ToolCallContent::browserCall(const QJsonObject& input) {
  BrowserCall call{
      .action = ActionScope::trimBlanks(JsonRead::stringOr(input, QStringLiteral("action"))),
      .params = JsonRead::object(input, QStringLiteral("params")).value_or(QJsonObject()),
  };
  for (auto it = input.constBegin(); it != input.constEnd(); ++it) {
    if (it.key() != QLatin1String("action") && it.key() != QLatin1String("params"))
      call.params.insert(it.key(), it.value());
  }
  return call;
}

QString ToolCallContent::nativeReplyText(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  if (decode.hasError()) return QStringLiteral(R"({"error":"响应解码失败"})");
  return text;
}

QString ToolCallContent::missingActionReply() {
  return QStringLiteral(R"({"ok":false,"error":"invalid JSON or missing action"})");
}

QString ToolCallContent::browserErrorReply(const QString& code, const QString& message) {
  return toolCallCompact(QJsonObject{
      {QStringLiteral("ok"), false},
      {QStringLiteral("error"),
       QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}},
  });
}

QString ToolCallContent::browserReply(const BrowserBridge::Result& result) {
  if (const auto* page = std::get_if<QJsonObject>(&result)) {
    QJsonObject reply{{QStringLiteral("ok"), true}};
    for (const QString& key : {QStringLiteral("data"), QStringLiteral("url"),
                               QStringLiteral("title"), QStringLiteral("tab_id")}) {
      if (page->contains(key)) reply.insert(key, page->value(key));
    }
    return toolCallCompact(reply);
  }
  const BrowserBridge::Error& error = std::get<BrowserBridge::Error>(result);
  switch (error.kind) {
    case BrowserBridge::Error::Kind::notConnected:
      return browserErrorReply(
          QStringLiteral("bridge_offline"),
          QStringLiteral("浏览器扩展未连接（用户没装扩展、Chrome 没开、或扩展被停用）"));
    case BrowserBridge::Error::Kind::notBound:
      return browserErrorReply(QStringLiteral("no_binding"),
                               QStringLiteral("浏览器没有接入本会话，或接入已到期"));
    case BrowserBridge::Error::Kind::boundToOtherSession:
      return browserErrorReply(QStringLiteral("bound_to_other_session"),
                               QStringLiteral("浏览器接入的是另一个会话，本会话不能操作它"));
    case BrowserBridge::Error::Kind::remote:
      break;
  }
  return browserErrorReply(error.code, error.message);
}

QString ToolCallContent::noLiveRoundReply() {
  return toolCallCompact(QJsonObject{
      {QStringLiteral("ok"), false},
      {QStringLiteral("error"),
       QStringLiteral("这个会话在本机没有进行中的对话或定时任务，已拒绝执行这次本机调用。")},
  });
}
