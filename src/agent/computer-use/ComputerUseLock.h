#pragma once

#include <QString>

#include <mutex>
#include <optional>

// Who may drive the mouse and keyboard right now, across every process of the user: a small
// JSON file in ~/.velto naming the session and the process that hold it. The holder keeps it
// for the whole of one input action; a file left by a process that has ended is taken over,
// one of a live process never.
class ComputerUseLock {
 public:
  // `lockPath` is the file; its folder is made (0700) when missing.
  explicit ComputerUseLock(QString lockPath);

  // "~/.velto/computer-use.lock" of the current home.
  static QString defaultPath();

  // Takes the lock for `sessionId`; false while another session or process holds it, or when
  // the file cannot be written.
  bool acquire(const QString& sessionId);
  // Gives it back when `sessionId` holds it here; a file another holder wrote is left alone.
  void release(const QString& sessionId);
  // "sessionId=<session> pid=<pid>" of the file as it is now; none when there is no lock.
  std::optional<QString> holderDescription() const;

  std::optional<QString> heldSessionId() const;

 private:
  struct Payload {
    QString sessionId;
    qint64 pid = 0;
  };
  std::optional<Payload> readPayload() const;
  bool writePayload(const QString& sessionId);

  const QString lockPath_;
  const qint64 myPid_;
  mutable std::mutex mutex_;
  std::optional<QString> heldSessionId_;
};
