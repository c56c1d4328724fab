#pragma once

#include "chat/engine/BrowserBridge.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The content of a tool call: its input shaped for the route that runs it, and the reply text
// the service gets back. Every reply is a JSON object as text; success or failure is told
// inside it.
namespace ToolCallContent {

// The tool name that goes to the browser bridge; every other name runs locally.
inline const QString browserToolName = QStringLiteral("browser_operate");

// The input with the calling session filled in: the office editor and the actions that drive
// the desktop always get the frame's session (also an empty one, in place of their own; the
// computer-use lock then holds for "anonymous"); the session-aware panel and page actions
// get a non-empty one in place of any session they name.
QJsonObject injectSessionId(QJsonObject input, const QString& sessionId);

// A browser call: the action (trimmed of spaces and tabs) and its parameters, into which every
// other key of the input is copied over the key of the same name.
struct BrowserCall {
  QString action;
  QJsonObject params;
};
BrowserCall browserCall(const QJsonObject& input);

// The local dispatcher's reply bytes as text; bytes that are no UTF-8 get a failure text.
QString nativeReplyText(const QByteArray& bytes);
QString missingActionReply();
QString browserErrorReply(const QString& code, const QString& message);
// The reply of a browser result: `ok` and the page's data, address, title and tab; a failure
// with its code and message.
QString browserReply(const BrowserBridge::Result& result);
// A call for a session that runs no round and no scheduled task on this machine.
QString noLiveRoundReply();

}  // namespace ToolCallContent
