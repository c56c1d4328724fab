// Who is at the other end of a unix socket, with real processes connecting to a real socket of
// this test process: the test itself, its child and grandchild (as the app's sandboxed commands
// are the app's), a process it started and let go (as a second launch or a browser's host is
// nobody's child of the app), peers that ended before they were checked, and another user.
#include "platform/SocketPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using SocketPeer::Lineage;

constexpr int kWaitMs = 10'000;
constexpr uid_t kOtherUser = 65534;

// How the peer process stands to the test, and what it does once connected.
enum class Origin { child, grandchild, letGo };
enum class Afterwards { waits, ends };

// A connected peer process: `pid` connected; closing `release` lets a waiting one end.
struct Peer {
  pid_t pid = -1;
  int release = -1;
  pid_t reap = -1;  // the test's own child to reap at the end, if any
};

class SocketPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Reachable for another user too, so that only the peer check can turn one away.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
    path = QFile::encodeName(QDir(folder.path()).filePath("peer.sock"));
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = socketAddress();
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);
  }

  void TearDown() override {
    // All first: each peer forked later holds copies of the earlier peers' release ends.
    for (const Peer& peer : peers)
      if (peer.release >= 0) ::close(peer.release);
    for (const Peer& peer : peers)
      if (peer.reap > 0) ::waitpid(peer.reap, nullptr, 0);
    ::close(listener);
  }

  sockaddr_un socketAddress() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
  }

  // Forks the peer. Between fork and _exit only async-signal-safe calls: the test has threads.
  Peer start(Origin origin, Afterwards afterwards, std::optional<uid_t> user = std::nullopt) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return {};
    const sockaddr_un address = socketAddress();
    const auto connectAndReport = [&] {
      ::close(ready[0]);
      ::close(release[1]);
      if (user && (::setresgid(*user, *user, *user) != 0 || ::setresuid(*user, *user, *user) != 0))
        ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(2);
      const pid_t self = ::getpid();
      if (::write(ready[1], &self, sizeof self) != sizeof self) ::_exit(2);
      if (afterwards == Afterwards::waits) {
        char byte;
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
      }
      ::_exit(0);
    };
    const pid_t first = ::fork();
    if (first == 0) {
      if (origin == Origin::child) connectAndReport();
      const pid_t second = ::fork();
      if (second == 0) connectAndReport();
      if (origin == Origin::letGo) ::_exit(0);
      // A grandchild: this child stays, as a sandbox's bubblewrap stays above its command.
      ::close(release[1]);
      char byte;
      while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::waitpid(second, nullptr, 0);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    Peer peer{-1, release[1], first};
    if (origin == Origin::letGo) {
      // Once its parent is gone the peer belongs to init (or a subreaper above this test).
      ::waitpid(first, nullptr, 0);
      peer.reap = -1;
    }
    if (::read(ready[0], &peer.pid, sizeof peer.pid) != sizeof peer.pid) peer.pid = -1;
    ::close(ready[0]);
    peers.push_back(peer);
    return peer;
  }

  // Waits, without touching it, until process `pid` has ended (a zombie counts).
  static bool waitForEnd(pid_t pid) {
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) return errno == ESRCH;
    pollfd ended{pidFd, POLLIN, 0};
    const bool done = ::poll(&ended, 1, kWaitMs) == 1;
    ::close(pidFd);
    return done;
  }

  // The next connection waiting on the socket.
  int accepted() const {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, kWaitMs) != 1) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }

  QTemporaryDir folder;
  QByteArray path;
  int listener = -1;
  std::vector<Peer> peers;
};

TEST_F(SocketPeerTest, ThisProcessAndWhatItDidNotStartAreServedWhatItStartedIsNot) {
  struct Case {
    const char* name;
    Origin origin;
    Lineage lineage;
  };
  const Case cases[] = {
      {"a child, as bubblewrap is the app's", Origin::child, Lineage::descendant},
      {"a grandchild, as the command under bubblewrap", Origin::grandchild, Lineage::descendant},
      {"a process let go, as a second launch", Origin::letGo, Lineage::outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Peer peer = start(c.origin, Afterwards::waits);
    ASSERT_GT(peer.pid, 0);
    const int fd = accepted();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SocketPeer::uid(fd), ::geteuid());
    const SocketPeer::Process process = SocketPeer::process(fd);
    EXPECT_EQ(process.pid, peer.pid);
    EXPECT_EQ(process.lineage, c.lineage);
    EXPECT_EQ(SocketPeer::isServed(process.lineage), c.lineage == Lineage::outside);
    ::close(fd);
  }

  // The test itself: the app connecting to its own socket.
  const int own = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socketAddress();
  ASSERT_EQ(::connect(own, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const int fd = accepted();
  ASSERT_GE(fd, 0);
  const SocketPeer::Process process = SocketPeer::process(fd);
  EXPECT_EQ(process.pid, ::getpid());
  EXPECT_EQ(process.lineage, Lineage::thisProcess);
  EXPECT_TRUE(SocketPeer::isServed(process.lineage));
  ::close(fd);
  ::close(own);
}

TEST_F(SocketPeerTest, APeerThatEndedBeforeTheCheckIsNotServed) {
  for (const Origin origin : {Origin::child, Origin::letGo}) {
    SCOPED_TRACE(origin == Origin::child ? "a child, not yet reaped" : "a process let go");
    const Peer peer = start(origin, Afterwards::ends);
    ASSERT_GT(peer.pid, 0);
    ASSERT_TRUE(waitForEnd(peer.pid));
    const int fd = accepted();
    ASSERT_GE(fd, 0);
    const SocketPeer::Process process = SocketPeer::process(fd);
    EXPECT_EQ(process.lineage, Lineage::gone);
    EXPECT_FALSE(SocketPeer::isServed(process.lineage));
    EXPECT_EQ(SocketPeer::refusalText(process),
              "✗ 拒绝了连接：对方进程在核对前已结束 pid=" + QString::number(peer.pid));
    ::close(fd);
  }
}

TEST_F(SocketPeerTest, AnotherUsersPeerIsToldApartByItsUid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const Peer peer = start(Origin::letGo, Afterwards::waits, kOtherUser);
  ASSERT_GT(peer.pid, 0);
  const int fd = accepted();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SocketPeer::uid(fd), kOtherUser);
  EXPECT_EQ(SocketPeer::otherUserText(SocketPeer::uid(fd)), "✗ 拒绝了别的用户的连接 uid=65534");
  ::close(fd);
}

TEST(SocketPeerLineage, ByProcessId) {
  EXPECT_EQ(SocketPeer::lineageOf(::getpid()), Lineage::thisProcess);
  EXPECT_EQ(SocketPeer::lineageOf(::getppid()), Lineage::outside);
  EXPECT_EQ(SocketPeer::lineageOf(0), Lineage::unknown);
  // A pid no process has (pid_max is at most 2^22).
  EXPECT_EQ(SocketPeer::lineageOf(1 << 23), Lineage::gone);
}

}  // namespace
