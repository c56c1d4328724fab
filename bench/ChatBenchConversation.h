#pragma once

// The long conversation the chat benchmarks stream into, and the main thread's CPU clock.
#include "chat/engine/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <ctime>

namespace ChatBench {

// The main thread's own CPU time, which a busy machine's other processes do not inflate.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline QList<ChatMessage> conversation(int count) {
  QList<ChatMessage> messages;
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
  for (int i = 0; i < count; ++i) {
    const bool user = i % 2 == 0;
    ChatMessage m = ChatMessage::make(
        QStringLiteral("m%1").arg(i), user ? ChatMessage::Role::user : ChatMessage::Role::assistant,
        user ? QStringLiteral("第 %1 个问题：请帮我看看这份季度报表里的异常项。").arg(i)
             : QStringLiteral(
                   "第 %1 个回答。**结论**先行：\n\n- 收入同比增长 12%\n- 成本中差旅偏高\n"
                   "- 建议核对三月的报销单\n\n```python\ntotal = sum(rows)\n```\n\n"
                   "如需进一步拆分，请告诉我具体的部门。")
                   .arg(i),
        false);
    m.timestamp = start.addSecs(i * 5);
    messages.append(m);
  }
  return messages;
}

}  // namespace ChatBench
