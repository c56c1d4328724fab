#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t ending = 0;

// Only async-signal-safe work here: the notifier on the main thread does the rest. The signal
// is blocked while this runs, so the one raised again lands with its default action on return.
void onSignal(int signal) {
  if (ending && signal != SIGHUP) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    return;
  }
  if (ending) return;
  ending = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void TerminationSignals::endApplicationOnSignal(QObject* parent, std::function<void()> end) {
  if (signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [notifier, end = std::move(end)] {
                     char byte = 0;
                     [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
                     // One byte is ever written: the end runs once.
                     notifier->setEnabled(false);
                     end();
                   });
  // Each of them blocks the others while its handler runs, so two arriving together are taken
  // one after the other.
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
