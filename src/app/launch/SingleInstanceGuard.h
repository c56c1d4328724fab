#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running Velto per user, so that two processes never write the same log files. The
// running instance holds a lock file in a folder of the user's and listens on a local socket
// beside it; a later launch finds the lock held, hands its arguments and working folder to
// the running instance (which opens what they name, or comes to the front when they name
// nothing) and leaves. The lock is the kernel's lock on that file, which goes with the process
// that held it, so a lock left by a process that died is taken over. Only launches of the
// same user that this instance did not start itself may hand over: a command in the app's own
// sandbox (a descendant) is refused, and so is a peer that ended before it could be checked.
class SingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultHandOverTimeout{5000};

  // `folder` holds "instance.lock" and "instance.sock"; the app uses its application-support
  // folder. Main thread.
  explicit SingleInstanceGuard(const QString& folder, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // Makes this process the running instance: true when it now holds the lock and listens,
  // false when another instance holds it (or the folder cannot be used).
  bool claim();
  // Hands `arguments` (the program name first) and `workingFolder` to the running instance and
  // waits, at most `timeout`, for it to confirm; true when it did. The instance may still be
  // starting, so connecting is retried.
  bool handOverToRunningInstance(const QStringList& arguments, const QString& workingFolder,
                                 std::chrono::milliseconds timeout = defaultHandOverTimeout);

  QString lockFilePath() const;
  QString socketPath() const;

  // Where the line about a refused peer goes; by default the app log (tag "App", level warn).
  void setLog(std::function<void(const QString& message)> log);

 Q_SIGNALS:
  // Another launch handed over its arguments (the program name first) and working folder.
  void handOverReceived(const QStringList& arguments, const QString& workingFolder);

 private:
  void serve(QLocalSocket* peer);
  // Why the peer on `socket` is not served; none when it is.
  static std::optional<QString> refusal(QLocalSocket& socket);

  QString folder_;
  std::function<void(const QString& message)> log_;
  // The lock file held with flock; -1 until claimed.
  int lockDescriptor_ = -1;
  QLocalServer* server_ = nullptr;
};
