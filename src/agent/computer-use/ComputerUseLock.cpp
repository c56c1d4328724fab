#include "agent/computer-use/ComputerUseLock.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

void lockLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("ComputerUseLock"), message);
}

// Whether a process with this id still exists; one we may not signal exists all the same.
bool lockProcessAlive(qint64 pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace

ComputerUseLock::ComputerUseLock(QString lockPath)
    : lockPath_(std::move(lockPath)), myPid_(static_cast<qint64>(::getpid())) {
  Paths::ensurePrivateDirectory(QFileInfo(lockPath_).absolutePath());
}

QString ComputerUseLock::defaultPath() {
  return Paths::home() + QStringLiteral("/.velto/computer-use.lock");
}

bool ComputerUseLock::acquire(const QString& sessionId) {
  const std::lock_guard guard(mutex_);
  if (heldSessionId_) {
    if (*heldSessionId_ == sessionId) return true;
    lockLog(QStringLiteral("锁被本进程会话 ") + *heldSessionId_ + QStringLiteral(" 持有"));
    return false;
  }
  if (const std::optional<Payload> payload = readPayload()) {
    if (payload->pid != myPid_) {
      if (lockProcessAlive(payload->pid)) {
        lockLog(QStringLiteral("锁被进程 ") + QString::number(payload->pid) +
                QStringLiteral(" 会话 ") + payload->sessionId + QStringLiteral(" 持有"));
        return false;
      }
      lockLog(QStringLiteral("发现陈旧锁（pid ") + QString::number(payload->pid) +
              QStringLiteral(" 已退出），强制覆盖"));
    }
  }
  if (!writePayload(sessionId)) return false;
  heldSessionId_ = sessionId;
  lockLog(QStringLiteral("锁已获取，sessionId: ") + sessionId);
  return true;
}

void ComputerUseLock::release(const QString& sessionId) {
  const std::lock_guard guard(mutex_);
  if (!heldSessionId_ || *heldSessionId_ != sessionId) return;
  heldSessionId_.reset();
  // Another process may have taken the file over meanwhile (two acquires racing): only a
  // file that still names this holder is removed.
  const std::optional<Payload> payload = readPayload();
  if (payload && payload->pid == myPid_ && payload->sessionId == sessionId)
    QFile::remove(lockPath_);
}

std::optional<QString> ComputerUseLock::holderDescription() const {
  const std::lock_guard guard(mutex_);
  const std::optional<Payload> payload = readPayload();
  if (!payload) return std::nullopt;
  return QStringLiteral("sessionId=") + payload->sessionId + QStringLiteral(" pid=") +
         QString::number(payload->pid);
}

std::optional<QString> ComputerUseLock::heldSessionId() const {
  const std::lock_guard guard(mutex_);
  return heldSessionId_;
}

std::optional<ComputerUseLock::Payload> ComputerUseLock::readPayload() const {
  QFile file(lockPath_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<QJsonObject> object = JsonRead::parseObject(file.read(64 * 1024));
  if (!object) return std::nullopt;
  const std::optional<QString> session = JsonRead::string(*object, QStringLiteral("sessionId"));
  const std::optional<qint64> pid = JsonRead::integer(*object, QStringLiteral("pid"));
  const std::optional<QString> acquiredAt = JsonRead::string(*object, QStringLiteral("acquiredAt"));
  if (!session || !pid || !acquiredAt || *pid < INT32_MIN || *pid > INT32_MAX) return std::nullopt;
  return Payload{.sessionId = *session, .pid = *pid};
}

bool ComputerUseLock::writePayload(const QString& sessionId) {
  const QJsonObject payload{
      {QStringLiteral("sessionId"), sessionId},
      {QStringLiteral("pid"), myPid_},
      {QStringLiteral("acquiredAt"),
       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))},
  };
  if (!writeFileAtomically(lockPath_, QJsonDocument(payload).toJson(QJsonDocument::Compact),
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner, false)) {
    lockLog(QStringLiteral("写锁失败: 无法写入 ") + lockPath_);
    return false;
  }
  return true;
}
