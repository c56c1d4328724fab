#include "chat/engine/ToolInvokeFrame.h"

#include "core/JsonRead.h"

std::optional<ToolInvokeFrame> ToolInvokeFrame::read(const QJsonObject& frame) {
  const QString requestId = JsonRead::stringOr(frame, QStringLiteral("request_id"));
  const std::optional<QJsonObject> toolInput =
      JsonRead::object(frame, QStringLiteral("tool_input"));
  if (requestId.isEmpty() || !toolInput) return std::nullopt;
  return ToolInvokeFrame{
      .requestId = requestId,
      .toolInput = *toolInput,
      .toolName = JsonRead::stringOr(frame, QStringLiteral("tool_name")),
      .sessionId = JsonRead::stringOr(frame, QStringLiteral("session_id")),
  };
}
