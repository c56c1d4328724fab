#pragma once

// The main-thread contract of an operation, checked at its entry in every build:
//   VELTO_EXPECT_MAIN_THREAD();
// Off the main thread a test program aborts with the operation's name and place; the app logs
// the place once and carries on. Not tied to NDEBUG, since the tests build Release.
#define VELTO_EXPECT_MAIN_THREAD()                                            \
  do {                                                                        \
    if (!MainThreadCheck::isMainThread())                                     \
      MainThreadCheck::reportBreach(__PRETTY_FUNCTION__, __FILE__, __LINE__); \
  } while (false)

namespace MainThreadCheck {

// True on the thread of the QCoreApplication, and wherever none exists yet.
bool isMainThread();
// Aborts a test program; elsewhere writes one error line per place and returns.
void reportBreach(const char* function, const char* file, int line);

}  // namespace MainThreadCheck
