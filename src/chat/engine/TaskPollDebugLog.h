#pragma once

#include <QString>

#include <mutex>

class Clock;

// The task runner's plain-text debug log `task_poll_debug.log`: one line per step, the local
// time of day in brackets, a blank and the message. Like `app.log` it is cut to its newer half
// of lines once it passes its limit, so a busy runner cannot fill the disk. Appends from any
// thread are serialised; a failed write loses the line and nothing else.
class TaskPollDebugLog {
 public:
  TaskPollDebugLog(const QString& logFolder, const Clock& clock, qint64 sizeLimit);

  void append(const QString& message);
  QString path() const { return path_; }

 private:
  void trimIfAbove(qint64 size);

  QString path_;
  const Clock& clock_;
  qint64 sizeLimit_;
  std::mutex lock_;
};
