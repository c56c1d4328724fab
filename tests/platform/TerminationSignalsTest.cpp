// The termination signals in a real process: the first one runs the end once; a SIGTERM or
// SIGINT while that end runs ends the process by the signal itself; a SIGHUP, which a session's
// end sends right after its SIGTERM, joins the end under way.
#include "platform/TerminationSignals.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kCapMs = 30000;

// The probe, started with its stdout on a pipe: what it said, and how it ended.
class Probe {
 public:
  Probe() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string path = velto::test::buildPath(VELTO_TERMINATION_PROBE_PATH);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  pid_t pid() const { return pid_; }

  // Reads until `line` has been said; false when the probe stops saying anything first.
  bool waitForLine(const QByteArray& line) {
    while (!said_.split('\n').contains(line)) {
      pollfd readable{output_, POLLIN, 0};
      if (::poll(&readable, 1, kCapMs) != 1) return false;
      char chunk[256];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      said_.append(chunk, got);
    }
    return true;
  }

  // The signal that ended the probe, once it has ended; none when it did not end or exited.
  std::optional<int> endingSignal() {
    const int handle = int(::syscall(SYS_pidfd_open, pid_, 0));
    if (handle < 0) return std::nullopt;
    pollfd ended{handle, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, kCapMs) == 1;
    ::close(handle);
    if (!gone) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    ended_ = true;
    waitForLine("");  // the rest of what it said
    if (!WIFSIGNALED(status)) return std::nullopt;
    return WTERMSIG(status);
  }

  qsizetype times(const QByteArray& line) const { return said_.split('\n').count(line); }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool ended_ = false;
  QByteArray said_;
};

TEST(TerminationSignalsTest, ASecondSignalEndsTheProcessWhileTheFirstOnesEndRunsUnlessItIsAHangUp) {
  const struct {
    const char* name;
    std::vector<int> sent;
    int endedBy;
  } cases[] = {
      {"a second SIGTERM", {SIGTERM, SIGTERM}, SIGTERM},
      {"a second Ctrl-C", {SIGINT, SIGINT}, SIGINT},
      {"a Ctrl-C after SIGTERM", {SIGTERM, SIGINT}, SIGINT},
      // Sent together as a session ends: the hang-up joins, the SIGTERM after it ends.
      {"a hang-up after SIGTERM", {SIGTERM, SIGHUP, SIGTERM}, SIGTERM},
      {"SIGTERM after a hang-up", {SIGHUP, SIGTERM}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    ASSERT_GT(probe.pid(), 0);
    ASSERT_TRUE(probe.waitForLine("ready"));
    ::kill(probe.pid(), c.sent.front());
    ASSERT_TRUE(probe.waitForLine("ending"));
    for (std::size_t i = 1; i < c.sent.size(); ++i) ::kill(probe.pid(), c.sent[i]);
    EXPECT_EQ(probe.endingSignal(), c.endedBy);
    EXPECT_EQ(probe.times("ending"), 1) << "the end runs once";
  }
}

}  // namespace
