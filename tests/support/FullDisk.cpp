#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

namespace {

// The process's private mount namespace, made once on the first call's thread; the reason when
// it cannot be had.
const std::optional<QString>& privateMounts() {
  static const std::optional<QString> whyNot = []() -> std::optional<QString> {
    if (::unshare(CLONE_NEWNS) != 0)
      return QStringLiteral("no private mount namespace (unshare: %1)").arg(qt_error_string(errno));
    // What is mounted here stays out of the namespace the process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return QStringLiteral("mounts stay shared (%1)").arg(qt_error_string(errno));
    return std::nullopt;
  }();
  return whyNot;
}

}  // namespace

struct FullDisk::Saved {
  struct rlimit limit {};
  struct sigaction fileSizeSignal {};
};

FullDisk::FullDisk(Kind kind)
    : kind_(kind),
      base_(std::make_unique<QTemporaryDir>(QDir::homePath() +
                                            QStringLiteral("/velto-full-disk-XXXXXX"))) {}

FullDisk::~FullDisk() {
  drain();
  if (!mountPoint_.isEmpty()) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

std::unique_ptr<FullDisk> FullDisk::make(Kind kind, QString* whyNot) {
  std::unique_ptr<FullDisk> disk(new FullDisk(kind));
  if (!disk->base_->isValid()) {
    *whyNot = QStringLiteral("no temporary folder");
    return nullptr;
  }
  if (kind == Kind::smallFilesystem) {
    if (const std::optional<QString>& why = privateMounts()) {
      *whyNot = *why;
      return nullptr;
    }
    const QString point = disk->base_->filePath(QStringLiteral("disk"));
    QDir().mkpath(point);
    if (::mount("velto-full-disk", QFile::encodeName(point).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
      *whyNot = QStringLiteral("no tmpfs (mount: %1)").arg(qt_error_string(errno));
      return nullptr;
    }
    disk->mountPoint_ = point;
  }
  QDir().mkpath(disk->folder());
  return disk;
}

QString FullDisk::folder() const {
  return (mountPoint_.isEmpty() ? base_->path() : mountPoint_) + QStringLiteral("/files");
}

void FullDisk::fill(qint64 room) {
  if (full_) return;
  full_ = true;
  if (kind_ == Kind::fileSizeLimit) {
    saved_ = std::make_unique<Saved>();
    ::getrlimit(RLIMIT_FSIZE, &saved_->limit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_->fileSizeSignal);
    struct rlimit limit = saved_->limit;
    limit.rlim_cur = rlim_t(room);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return;
  }
  // Zeros until the filesystem refuses more, then `room` bytes given back.
  const QByteArray filler = QFile::encodeName(mountPoint_ + QStringLiteral("/filler"));
  const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << "cannot make the filler";
  const QByteArray block(int(onePage), '\0');
  qint64 size = 0;
  for (;;) {
    const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
    if (n <= 0) break;
    size += n;
  }
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(::ftruncate(fd, std::max<qint64>(0, size - room)), 0);
  ::close(fd);
}

void FullDisk::drain() {
  if (!full_) return;
  full_ = false;
  if (kind_ == Kind::fileSizeLimit) {
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    ::sigaction(SIGXFSZ, &saved_->fileSizeSignal, nullptr);
    return;
  }
  ::unlink(QFile::encodeName(mountPoint_ + QStringLiteral("/filler")).constData());
}

QString FullDisk::reason() const {
  return qt_error_string(kind_ == Kind::smallFilesystem ? ENOSPC : EFBIG);
}

std::vector<FullDisk::Case> FullDisk::cases() {
  return {{Kind::smallFilesystem, 0},
          {Kind::smallFilesystem, onePage},
          {Kind::fileSizeLimit, 0},
          {Kind::fileSizeLimit, onePage}};
}

std::string FullDisk::caseName(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.kind == Kind::smallFilesystem ? "SmallFilesystem"
                                                              : "FileSizeLimit") +
         (info.param.room == 0 ? "WithNoRoom" : "WithOnePage");
}

void PrintTo(const FullDisk::Case& value, std::ostream* out) {
  *out << FullDisk::caseName({value, 0});
}

void FullDiskTest::SetUp() {
  QString whyNot;
  disk_ = FullDisk::make(GetParam().kind, &whyNot);
  if (!disk_) GTEST_SKIP() << "no full disk of this kind here: " << whyNot.toStdString();
}

void FullDiskTest::TearDown() {
  disk_.reset();
}
