#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

// Who is at the other end of a connected unix-domain socket, for the app's own sockets (the
// single-instance hand-over and the browser bridge). They serve programs of the same user that
// this process did not start. The app's sandboxed shell commands always descend from it (it
// starts bubblewrap itself, and the sandbox's own PID namespace keeps even orphans below
// bubblewrap), while a second launch or a browser's native-messaging host does not. A peer in
// another mount namespace (the host of a browser installed as Flatpak or Snap) is served: that
// is where those browsers run it, and the parent chain already tells the sandbox apart.
namespace SocketPeer {

// Where the peer's process stands to this process.
enum class Lineage {
  outside,      // not started by this process: served
  thisProcess,  // the app connected to itself: served
  descendant,   // started by this process, directly or further down (a sandboxed command)
  gone,         // it ended before it could be checked
  unknown,      // its credentials or its process could not be read
};

struct Process {
  Lineage lineage = Lineage::unknown;
  pid_t pid = 0;  // as this process sees it; 0 when the system did not say
};

// The peer's user (SO_PEERCRED); none when the system does not say. Any thread.
std::optional<uid_t> uid(int fd);

// The peer's process (SO_PEERCRED, held by SO_PEERPIDFD where the kernel has it, so that a pid
// reused while it is checked is noticed) and its place, from its parent chain in /proc. Any
// thread; reads a few small /proc files.
Process process(int fd);

// The place of process `pid` by its parent chain in /proc, without the hold on the process that
// process() has. Any thread.
Lineage lineageOf(pid_t pid);

// Whether a peer so placed is served.
bool isServed(Lineage lineage);

// The log line of a refused peer: the reason and the pid, nothing the peer sent.
QString refusalText(const Process& process);
QString otherUserText(std::optional<uid_t> uid);

}  // namespace SocketPeer
