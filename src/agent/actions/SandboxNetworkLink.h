#pragma once

#include "agent/actions/SandboxedProcess.h"

#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>

// The user-mode network link of one sandboxed run. bubblewrap gives the sandbox a network
// namespace of its own (so the host's loopback services and abstract unix sockets stay
// outside); this object connects that namespace to the outside through slirp4netns, which
// refuses the way to the host's loopback. It holds the pipes shared with bubblewrap (its
// report of the sandbox's process, the block the sandbox waits on, the resolver text shown
// inside) and the helper process. The helper ends with the object, and by itself when this
// process dies (its exit pipe closes). One run's thread only.
class SandboxNetworkLink {
 public:
  explicit SandboxNetworkLink(const QString& helper);
  SandboxNetworkLink(const SandboxNetworkLink&) = delete;
  SandboxNetworkLink& operator=(const SandboxNetworkLink&) = delete;
  ~SandboxNetworkLink();

  // Logs once per process that the sandbox runs without network because the helper is missing.
  static void reportMissingHelper();

  // Whether the pipes could be made; without them the run goes on without a link.
  bool usable() const { return usable_; }
  // The descriptors bubblewrap gets, for `SandboxedProcess::sandboxArguments`.
  SandboxedProcess::LinkDescriptors childDescriptors() const;
  // Runs in bubblewrap's process between fork and exec: its descriptors stay open across exec.
  std::function<void()> childSetup() const;

  // After bubblewrap started: learns the sandbox's process, starts the helper on its network
  // namespace, waits until the link is up, then lets the sandbox go on; all within `budget`
  // (the run's time limit) and 10 seconds for each step. Whatever fails, the sandbox goes on,
  // without a link; a helper that fails is logged.
  void attach(std::chrono::milliseconds budget);

 private:
  bool startHelper(const QString& sandboxPid, int millis);
  void release();

  QString helper_;
  bool usable_ = false;
  int info_[2] = {-1, -1};
  int block_[2] = {-1, -1};
  int resolver_[2] = {-1, -1};
  int linkReady_[2] = {-1, -1};
  int exit_[2] = {-1, -1};
  QProcess helperProcess_;
};
