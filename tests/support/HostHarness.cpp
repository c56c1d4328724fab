#include "support/HostHarness.h"
#include "support/BuildPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace {

constexpr auto kDeadline = std::chrono::seconds(15);

void makePipe(int (&fds)[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there; false at end of input or on a hard error.
bool drainInto(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return true;
    } else {
      return false;
    }
  }
}

// Writes what the descriptor takes now; false when the reader has gone.
bool flushFrom(int fd, std::string& pending) {
  while (!pending.empty()) {
    ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return true;
    } else {
      pending.clear();
      return false;
    }
  }
  return true;
}

// The host program with its arguments and environment, as exec wants them: built before a
// fork, since nothing may be allocated after it.
struct HostCommand {
  HostCommand(const std::vector<std::string>& arguments, const HostHarness::Environment& overrides)
      : program(velto::test::buildPath(VELTO_BRIDGE_HOST_PATH)) {
    argumentStrings.push_back(program);
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    for (auto& argument : argumentStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view text(*entry);
      const auto equals = text.find('=');
      if (equals != std::string_view::npos) {
        variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
      }
    }
    for (const auto& [name, value] : overrides) {
      if (value) {
        variables[name] = *value;
      } else {
        variables.erase(name);
      }
    }
    for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
    for (auto& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  HostCommand(const HostCommand&) = delete;
  HostCommand& operator=(const HostCommand&) = delete;

  std::string program;
  std::vector<std::string> argumentStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

}  // namespace

std::string lengthField(std::uint32_t length) {
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes;
}

std::string frame(std::string_view body) {
  return lengthField(static_cast<std::uint32_t>(body.size())).append(body);
}

HostHarness::HostHarness() {
  // Writing to a host that already ended must fail, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string pattern = (std::filesystem::temp_directory_path() / "velto-bh-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
}

HostHarness::~HostHarness() {
  if (pidFd_ >= 0 && !exit_) {
    ::syscall(SYS_pidfd_send_signal, pidFd_, SIGKILL, nullptr, 0);
    // The harness's own child is reaped here; a browser's host by its keeper.
    if (statusFd_ < 0) ::waitpid(pid_, nullptr, 0);
  }
  for (int* fd : {&pidFd_, &statusFd_, &stdinFd_, &stdoutFd_, &stderrFd_, &listenFd_, &appFd_})
    closeFd(*fd);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void HostHarness::listenAt(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listenFd_ < 0 || path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("cannot listen at " + path);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0) {
    throw std::runtime_error("cannot listen at " + path + ": " + std::strerror(errno));
  }
}

void HostHarness::start(const std::vector<std::string>& arguments, const Environment& environment,
                        Parent parent) {
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  if (parent == Parent::browser) return startForBrowser(arguments, environment, in, out, err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Start it as a browser does: SIGPIPE at its default action and nothing blocked, so a
  // host that let the signal through would die of it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  HostCommand command(arguments, environment);
  const int spawned = ::posix_spawn(&pid_, command.program.c_str(), &actions, &attributes,
                                    command.argv.data(), command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  for (int fd : {stdinFd_, stdoutFd_, stderrFd_}) setNonBlocking(fd);
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) throw std::runtime_error("pidfd_open failed");
}

void HostHarness::startForBrowser(const std::vector<std::string>& arguments,
                                  const Environment& environment, const int (&in)[2],
                                  const int (&out)[2], const int (&err)[2]) {
  int report[2];
  makePipe(report);
  HostCommand command(arguments, environment);
  // Between fork and exec only async-signal-safe calls: the test process has threads.
  const pid_t first = ::fork();
  if (first < 0) throw std::runtime_error("fork failed");
  if (first == 0) {
    // The keeper lives on under init once this first child has ended.
    const pid_t firstChild = ::getpid();
    if (::fork() != 0) ::_exit(0);
    // A browser's host is nobody's descendant here: it starts only once the first child has
    // ended and the keeper is an orphan, else a loaded machine could show it below the test.
    const timespec pause{0, 1'000'000};
    while (::getppid() == firstChild) ::nanosleep(&pause, nullptr);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::dup2(report[1], 3);
    // Nothing else of the test process stays open in the keeper or the host: a pipe end held
    // here would keep another harness's host from seeing its end of input.
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    const pid_t host = ::fork();
    if (host == 0) {
      // As a browser starts it: SIGPIPE at its default action and nothing blocked.
      struct sigaction defaultAction {};
      defaultAction.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &defaultAction, nullptr);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(command.program.c_str(), command.argv.data(), command.envp.data());
      ::_exit(127);
    }
    if (host < 0) ::_exit(1);
    if (::write(3, &host, sizeof host) != sizeof host) ::_exit(1);
    int status = 0;
    while (::waitpid(host, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(::write(3, &status, sizeof status) == sizeof status ? 0 : 1);
  }
  ::waitpid(first, nullptr, 0);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  statusFd_ = report[0];
  if (::read(statusFd_, &pid_, sizeof pid_) != sizeof pid_) throw std::runtime_error("no host");
  for (int fd : {stdinFd_, stdoutFd_, stderrFd_, statusFd_}) setNonBlocking(fd);
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

void HostHarness::enlargeExtensionPipes(int bytes) {
  for (int fd : {stdinFd_, stdoutFd_}) {
    if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, bytes);
  }
}

bool HostHarness::waitForHostConnection() {
  return pumpUntil([&] { return appFd_ >= 0; });
}

void HostHarness::sendFromExtension(std::string_view bytes) {
  pendingStdin_.append(bytes);
}

void HostHarness::sendFromApp(std::string_view bytes) {
  pendingApp_.append(bytes);
}

std::optional<std::string> HostHarness::nextFrameAtApp() {
  std::optional<std::string> body;
  pumpUntil([&] { return (body = takeFrame(appBuffer_)).has_value(); });
  return body;
}

std::optional<std::string> HostHarness::nextFrameAtExtension() {
  std::optional<std::string> body;
  pumpUntil([&] { return (body = takeFrame(stdoutBuffer_)).has_value(); });
  return body;
}

std::optional<std::vector<std::string>> HostHarness::framesAtAppUntilClosed() {
  if (!pumpUntil([&] { return appEnded_; })) return std::nullopt;
  std::vector<std::string> frames;
  while (auto body = takeFrame(appBuffer_)) frames.push_back(std::move(*body));
  // Bytes that do not make up a whole frame mean the host relayed a cut frame.
  if (!appBuffer_.empty()) frames.push_back("<partial frame>");
  return frames;
}

bool HostHarness::flushExtension() {
  return pumpUntil([&] { return pendingStdin_.empty(); });
}

void HostHarness::closeExtensionInput() {
  pumpUntil([&] { return pendingStdin_.empty(); });
  closeFd(stdinFd_);
}

void HostHarness::stopReadingAtExtension() {
  closeFd(stdoutFd_);
}

void HostHarness::closeAppConnection() {
  pumpUntil([&] { return pendingApp_.empty(); });
  closeFd(appFd_);
  appEnded_ = true;
}

void HostHarness::stopReadingAtApp() {
  if (appFd_ >= 0) ::shutdown(appFd_, SHUT_RD);
  appEnded_ = true;
}

std::optional<HostHarness::Exit> HostHarness::waitForExit() {
  if (!pumpUntil([&] { return exit_.has_value() && stderrFd_ < 0; })) return std::nullopt;
  return exit_;
}

bool HostHarness::pumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pumpOnce(static_cast<int>(left.count()));
  }
  return true;
}

void HostHarness::pumpOnce(int timeoutMs) {
  std::vector<pollfd> fds;
  const auto watch = [&](int fd, short events) {
    if (fd >= 0 && events) fds.push_back({fd, events, 0});
  };
  watch(stdinFd_, pendingStdin_.empty() ? 0 : POLLOUT);
  watch(stdoutFd_, POLLIN);
  watch(stderrFd_, POLLIN);
  watch(appFd_ < 0 ? listenFd_ : -1, POLLIN);
  watch(appEnded_ ? -1 : appFd_, static_cast<short>(POLLIN | (pendingApp_.empty() ? 0 : POLLOUT)));
  watch(exit_ ? -1 : (statusFd_ >= 0 ? statusFd_ : pidFd_), POLLIN);
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;

  for (const pollfd& ready : fds) {
    if (!ready.revents) continue;
    if (ready.fd == stdinFd_) {
      if (!flushFrom(stdinFd_, pendingStdin_)) closeFd(stdinFd_);
    } else if (ready.fd == stdoutFd_) {
      if (!drainInto(stdoutFd_, stdoutBuffer_)) closeFd(stdoutFd_);
    } else if (ready.fd == stderrFd_) {
      if (!drainInto(stderrFd_, stderrBuffer_)) closeFd(stderrFd_);
    } else if (ready.fd == listenFd_) {
      appFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } else if (ready.fd == appFd_) {
      if ((ready.revents & POLLOUT) && !flushFrom(appFd_, pendingApp_)) appEnded_ = true;
      if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) && !drainInto(appFd_, appBuffer_)) {
        appEnded_ = true;
      }
    } else if (ready.fd == statusFd_) {
      int status = 0;
      const ssize_t n = ::read(statusFd_, &status, sizeof status);
      if (n == sizeof status) {
        exit_ = WIFEXITED(status) ? Exit{WEXITSTATUS(status), 0} : Exit{-1, WTERMSIG(status)};
      } else if (n == 0) {
        exit_ = Exit{};  // the keeper ended without a word
      }
    } else if (ready.fd == pidFd_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) {
        exit_ = WIFEXITED(status) ? Exit{WEXITSTATUS(status), 0} : Exit{-1, WTERMSIG(status)};
      }
    }
  }
}

std::optional<std::string> HostHarness::takeFrame(std::string& buffer) {
  std::uint32_t length = 0;
  if (buffer.size() < sizeof length) return std::nullopt;
  std::memcpy(&length, buffer.data(), sizeof length);
  if (buffer.size() < sizeof length + length) return std::nullopt;
  std::string body = buffer.substr(sizeof length, length);
  buffer.erase(0, sizeof length + length);
  return body;
}

void HostHarness::closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
