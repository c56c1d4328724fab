#include "platform/SocketPeer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

namespace SocketPeer {

namespace {

// Linux 6.5's socket option (the asm-generic value of x86-64 and arm64); older C headers lack it.
#ifdef SO_PEERPIDFD
constexpr int kPeerPidFdOption = SO_PEERPIDFD;
#else
constexpr int kPeerPidFdOption = 77;
#endif

// Far deeper than any real process tree; a longer chain is not believed.
constexpr int kLongestChain = 4096;

struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  unsigned long long start = 0;  // clock ticks after boot
};

// The whole of a small /proc file; none when it cannot be read.
std::optional<std::string> readProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
  }
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime ...". The command name may hold
// spaces and parentheses, so the fields are counted from the last ")".
std::optional<ProcessStat> readStat(pid_t pid) {
  const auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest(*text);
  rest.remove_prefix(close + 1);
  ProcessStat stat;
  // Fields 3 (state), 4 (ppid) and 22 (starttime) of proc(5).
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) return std::nullopt;
    if (field == 3) {
      stat.state = value.front();
    } else if (field == 4) {
      const auto parent = parseNumber<pid_t>(value);
      if (!parent) return std::nullopt;
      stat.parent = *parent;
    } else if (field == 22) {
      const auto start = parseNumber<unsigned long long>(value);
      if (!start) return std::nullopt;
      stat.start = *start;
    }
    rest.remove_prefix(end);
  }
  return stat;
}

// The pid a pidfd stands for as this process sees it; 0 or less once the process has ended.
std::optional<pid_t> pidOfPidFd(int pidFd) {
  const auto text = readProcFile("/proc/self/fdinfo/" + std::to_string(pidFd));
  if (!text) return std::nullopt;
  const std::string_view key = "\nPid:";
  const std::size_t at = ("\n" + *text).find(key);
  if (at == std::string::npos) return std::nullopt;
  std::string_view value(*text);
  value.remove_prefix(at + key.size() - 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return parseNumber<pid_t>(value.substr(0, std::min(value.find('\n'), value.size())));
}

}  // namespace

std::optional<uid_t> uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

Lineage lineageOf(pid_t pid) {
  const pid_t self = ::getpid();
  if (pid <= 0) return Lineage::unknown;
  if (pid == self) return Lineage::thisProcess;
  const auto own = readStat(self);
  if (!own) return Lineage::unknown;
  pid_t current = pid;
  unsigned long long childStart = std::numeric_limits<unsigned long long>::max();
  for (int step = 0; step < kLongestChain; ++step) {
    if (current == self) return Lineage::descendant;
    const auto stat = readStat(current);
    if (!stat) return current == pid ? Lineage::gone : Lineage::unknown;
    if (current == pid && (stat->state == 'Z' || stat->state == 'X')) return Lineage::gone;
    // A parent starts before its child: a later start means the pid was reused meanwhile.
    if (stat->start > childStart) return Lineage::unknown;
    // Nothing that started before this process can descend from it.
    if (stat->start < own->start || stat->parent <= 0) return Lineage::outside;
    childStart = stat->start;
    current = stat->parent;
  }
  return Lineage::unknown;
}

Process process(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return {};
  Process peer{Lineage::unknown, credentials.pid};
  if (peer.pid <= 0) return peer;
  int pidFd = -1;
  size = sizeof pidFd;
  if (::getsockopt(fd, SOL_SOCKET, kPeerPidFdOption, &pidFd, &size) != 0) {
    // Without the option (before Linux 6.5) the pid alone is checked; with it, a failure means
    // the peer has already been reaped.
    if (errno != ENOPROTOOPT) return {Lineage::gone, peer.pid};
    pidFd = -1;
  }
  peer.lineage = lineageOf(peer.pid);
  if (pidFd >= 0) {
    // Still alive after the walk: the /proc entries read were the peer's own.
    const auto held = pidOfPidFd(pidFd);
    ::close(pidFd);
    if (!held) return {Lineage::unknown, peer.pid};
    if (*held != peer.pid) return {Lineage::gone, peer.pid};
  }
  return peer;
}

bool isServed(Lineage lineage) {
  return lineage == Lineage::outside || lineage == Lineage::thisProcess;
}

QString refusalText(const Process& process) {
  const QString pid = QStringLiteral(" pid=") + QString::number(process.pid);
  switch (process.lineage) {
    case Lineage::descendant:
      return QStringLiteral("✗ 拒绝了本进程启动的程序（如沙箱里的命令）的连接") + pid;
    case Lineage::gone:
      return QStringLiteral("✗ 拒绝了连接：对方进程在核对前已结束") + pid;
    case Lineage::unknown:
      return QStringLiteral("✗ 拒绝了连接：无法核对对方进程") + pid;
    case Lineage::outside:
    case Lineage::thisProcess:
      break;
  }
  return {};
}

QString otherUserText(std::optional<uid_t> uid) {
  return QStringLiteral("✗ 拒绝了别的用户的连接 uid=") +
         (uid ? QString::number(*uid) : QStringLiteral("未知"));
}

}  // namespace SocketPeer
