#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running Velto per user, so that two processes never write the same log files. The
// running instance holds a lock file in a folder of the user's and listens on a local socket
// beside it; a later launch finds the lock held, asks the running instance to come to the
// front ("activate") and leaves. A lock left by a process that died is taken over.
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
  // Asks the running instance to come to the front and waits, at most `timeout`, for it to
  // confirm; true when it did. The instance may still be starting, so connecting is retried.
  bool activateRunningInstance(std::chrono::milliseconds timeout = defaultHandOverTimeout);

  QString lockFilePath() const;
  QString socketPath() const;

 Q_SIGNALS:
  // Another launch asked this instance to come to the front.
  void activationRequested();

 private:
  void serve(QLocalSocket* peer);

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
