#include "agent/actions/SandboxNetworkLink.h"

#include "core/AppLogger.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <linux/nsfs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The helper and its options: no way to the host's loopback through the gateway address, the
// helper itself confined by a system-call filter, and by a mount namespace of its own where it
// can make one.
constexpr QLatin1String kLinkProgram("slirp4netns");
const char* const kLinkOptions[] = {"--configure", "--mtu=65520", "--disable-host-loopback",
                                    "--enable-seccomp"};
constexpr QLatin1String kLinkOwnMounts("--enable-sandbox");
constexpr QLatin1String kLinkInterface("tap0");
// The forwarder of name lookups that the link serves inside.
constexpr char kLinkNameServer[] = "nameserver 10.0.2.3";
// How long a run waits at most for bubblewrap's report, the helper's start and the link.
constexpr int kLinkSetupMillis = 10'000;
// More than any resolver configuration holds.
constexpr qint64 kLinkResolverMaxBytes = 32 * 1024;

void linkKeepAcrossExec(int descriptor) {
  if (descriptor >= 0) ::fcntl(descriptor, F_SETFD, 0);
}

void linkClose(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// Reads from `descriptor` until `done` holds for what came, the end, or `millis` pass.
QByteArray linkReadUntil(int descriptor, int millis,
                         const std::function<bool(const QByteArray&)>& done) {
  QByteArray bytes;
  QElapsedTimer clock;
  clock.start();
  while (!done(bytes)) {
    const qint64 left = millis - clock.elapsed();
    if (left <= 0) break;
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char chunk[512];
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, got);
  }
  return bytes;
}

// The user namespace that owns the sandbox's network namespace, opened, when it is not this
// process's own; -1 when it is (or cannot be told).
int linkForeignNetworkOwner(const QString& sandboxPid) {
  const QByteArray path = "/proc/" + sandboxPid.toLatin1() + "/ns/net";
  const int network = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (network < 0) return -1;
  const int owner = ::ioctl(network, NS_GET_USERNS);
  ::close(network);
  if (owner < 0) return -1;
  ::fcntl(owner, F_SETFD, FD_CLOEXEC);
  struct stat ownerInfo {};
  struct stat ownInfo {};
  const bool same = ::fstat(owner, &ownerInfo) == 0 &&
                    ::stat("/proc/self/ns/user", &ownInfo) == 0 &&
                    ownerInfo.st_dev == ownInfo.st_dev && ownerInfo.st_ino == ownInfo.st_ino;
  if (!same) return owner;
  ::close(owner);
  return -1;
}

void linkReportFailure() {
  AppLogger::shared().log(
      QStringLiteral("NativeAPI"),
      QStringLiteral("✗ 沙箱的网络连接（slirp4netns）没有建立，这条命令在没有网络的情况下运行"),
      AppLogger::Level::warn);
}

}  // namespace

std::optional<QString> SandboxedProcess::linkProgram() {
  const QString found = QStandardPaths::findExecutable(kLinkProgram);
  if (found.isEmpty()) return std::nullopt;
  return found;
}

std::optional<QByteArray> SandboxedProcess::linkResolverConfig(const QByteArray& host) {
  static const QRegularExpression nameServer(QStringLiteral("^\\s*nameserver\\s+(\\S+)"));
  QList<QByteArray> lines = host.split('\n');
  if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
  bool changed = false;
  bool forwarder = false;
  bool anyServer = false;
  QList<QByteArray> kept;
  for (const QByteArray& line : lines) {
    const QRegularExpressionMatch match = nameServer.match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
      kept.append(line);
      continue;
    }
    anyServer = true;
    const QString address = match.captured(1);
    const bool loopback = address.startsWith(QLatin1String("127.")) ||
                          address == QLatin1String("::1") || address == QLatin1String("0.0.0.0");
    if (!loopback) {
      kept.append(line);
      continue;
    }
    changed = true;
    if (!forwarder) kept.append(kLinkNameServer);
    forwarder = true;
  }
  if (!anyServer) {
    kept.prepend(kLinkNameServer);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return kept.join('\n') + '\n';
}

SandboxNetworkLink::SandboxNetworkLink(const QString& helper) : helper_(helper) {
  if (::pipe2(info_, O_CLOEXEC) != 0 || ::pipe2(block_, O_CLOEXEC) != 0) return;
  QFile hostResolver(QStringLiteral("/etc/resolv.conf"));
  if (hostResolver.open(QIODevice::ReadOnly)) {
    const std::optional<QByteArray> text =
        SandboxedProcess::linkResolverConfig(hostResolver.read(kLinkResolverMaxBytes));
    // The text fits a pipe's buffer; bubblewrap reads it before the sandbox starts.
    if (text && ::pipe2(resolver_, O_CLOEXEC) == 0) {
      if (::write(resolver_[1], text->constData(), static_cast<size_t>(text->size())) !=
          text->size())
        linkClose(resolver_[0]);
      linkClose(resolver_[1]);
    }
  }
  usable_ = true;
}

SandboxNetworkLink::~SandboxNetworkLink() {
  release();
  linkClose(exit_[1]);
  if (helperProcess_.state() != QProcess::NotRunning && !helperProcess_.waitForFinished(2'000)) {
    helperProcess_.kill();
    helperProcess_.waitForFinished(2'000);
  }
  for (int* pair : {info_, block_, resolver_, exit_, linkReady_}) {
    linkClose(pair[0]);
    linkClose(pair[1]);
  }
}

void SandboxNetworkLink::reportMissingHelper() {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  AppLogger::shared().log(
      QStringLiteral("NativeAPI"),
      QStringLiteral("沙箱命令没有网络：本机没有 slirp4netns（Debian 软件包 slirp4netns），"
                     "命令在自己的网络命名空间里运行，连不到外部网络"),
      AppLogger::Level::warn);
}

SandboxedProcess::LinkDescriptors SandboxNetworkLink::childDescriptors() const {
  return {.info = info_[1], .block = block_[0], .resolver = resolver_[0]};
}

std::function<void()> SandboxNetworkLink::childSetup() const {
  const int info = info_[1];
  const int block = block_[0];
  const int resolver = resolver_[0];
  return [info, block, resolver] {
    linkKeepAcrossExec(info);
    linkKeepAcrossExec(block);
    linkKeepAcrossExec(resolver);
  };
}

void SandboxNetworkLink::attach(std::chrono::milliseconds budget) {
  linkClose(info_[1]);
  linkClose(block_[0]);
  linkClose(resolver_[0]);
  QElapsedTimer clock;
  clock.start();
  const auto left = [&] {
    return static_cast<int>(
        std::clamp<qint64>(budget.count() - clock.elapsed(), 0, kLinkSetupMillis));
  };
  const QByteArray report =
      linkReadUntil(info_[0], left(), [](const QByteArray& bytes) { return bytes.contains('}'); });
  static const QRegularExpression childPid(QStringLiteral("\"child-pid\"\\s*:\\s*(\\d+)"));
  const QRegularExpressionMatch match = childPid.match(QString::fromUtf8(report));
  // No report: bubblewrap failed before it made the sandbox, and says so itself.
  if (match.hasMatch()) {
    const bool up = startHelper(match.captured(1), left()) &&
                    !linkReadUntil(linkReady_[0], left(), [](const QByteArray& bytes) {
                       return !bytes.isEmpty();
                     }).isEmpty();
    if (!up) linkReportFailure();
  }
  release();
}

bool SandboxNetworkLink::startHelper(const QString& sandboxPid, int millis) {
  if (::pipe2(linkReady_, O_CLOEXEC) != 0 || ::pipe2(exit_, O_CLOEXEC) != 0) return false;
  QStringList arguments;
  for (const char* option : kLinkOptions) arguments << QLatin1String(option);
  // Without privileges bubblewrap makes a user namespace that owns the network namespace and
  // runs the command in a second one inside it. The helper must join the owner, where it may
  // configure the network but cannot make a mount namespace of its own.
  int owner = linkForeignNetworkOwner(sandboxPid);
  if (owner >= 0)
    arguments << QStringLiteral("--userns-path=/proc/self/fd/") + QString::number(owner);
  else
    arguments << kLinkOwnMounts;
  arguments << QStringLiteral("--ready-fd") << QString::number(linkReady_[1])
            << QStringLiteral("--exit-fd") << QString::number(exit_[0]) << sandboxPid
            << kLinkInterface;
  helperProcess_.setProgram(helper_);
  helperProcess_.setArguments(arguments);
  helperProcess_.setStandardInputFile(QProcess::nullDevice());
  helperProcess_.setStandardOutputFile(QProcess::nullDevice());
  helperProcess_.setStandardErrorFile(QProcess::nullDevice());
  const int ready = linkReady_[1];
  const int exit = exit_[0];
  helperProcess_.setChildProcessModifier([ready, exit, owner] {
    linkKeepAcrossExec(ready);
    linkKeepAcrossExec(exit);
    linkKeepAcrossExec(owner);
  });
  helperProcess_.start();
  const bool started = helperProcess_.waitForStarted(millis);
  linkClose(linkReady_[1]);
  linkClose(exit_[0]);
  linkClose(owner);
  return started;
}

void SandboxNetworkLink::release() {
  // The sandbox goes on when its end reads the end of the pipe. Nothing is written: a sandbox
  // that is gone would turn a write into SIGPIPE.
  linkClose(block_[1]);
}
