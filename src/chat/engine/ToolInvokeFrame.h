#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A tool call of the agent pushed over the chat gateway.
struct ToolInvokeFrame {
  QString requestId;      // never empty; the result carries it back
  QJsonObject toolInput;  // the tool's arguments
  QString toolName;       // empty when absent
  QString sessionId;      // empty when absent

  // None without a non-empty string "request_id" and an object "tool_input"; "tool_name" and
  // "session_id" of another type count as absent.
  static std::optional<ToolInvokeFrame> read(const QJsonObject& frame);
};
