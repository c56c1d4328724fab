#include "chat/engine/TodoChangedFrame.h"

#include "core/JsonRead.h"

TodoChangedFrame::Verdict TodoChangedFrame::validate(const QJsonObject& frame) {
  if (JsonRead::string(frame, QStringLiteral("type")) != QStringLiteral("todo_changed"))
    return NotTodo{};
  const QString refsKey = QStringLiteral("refs");
  if (!frame.contains(refsKey)) return Bad{QStringLiteral("refs 缺席")};
  const QJsonValue refs = frame.value(refsKey);
  if (!refs.isObject()) return Bad{QStringLiteral("refs 不是对象")};
  if (refs.toObject().isEmpty()) return Bad{QStringLiteral("refs 是空对象")};
  QJsonObject payload = frame;
  payload.remove(QStringLiteral("type"));
  return Valid{payload};
}
