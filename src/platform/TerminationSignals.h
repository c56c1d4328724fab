#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP end the app in order: the first runs `end` on the main thread once
// (the quit command's shutdown, asking nothing), so that a desktop session ending, a service
// stop or a Ctrl-C keeps what the quit keeps. A SIGTERM or SIGINT that comes while that end
// runs ends the process at once, by the signal's own default action: a second Ctrl-C or kill
// is someone who will not wait. A SIGHUP never does: a session's end sends it right after its
// SIGTERM, and the end already under way must go on.
struct TerminationSignals {
  static void endApplicationOnSignal(QObject* parent, std::function<void()> end);
};
