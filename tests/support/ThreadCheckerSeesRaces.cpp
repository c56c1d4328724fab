// velto-thread-checker-races: built in the thread checker's build only, where it must be reported.
// Each case writes one value from a thread-pool job and from the starting thread with nothing
// ordering the two, as a fault of ours would; scripts/test --tsan runs every case with the
// suppressions and the hand-off wrappers of the test programs, and a case passes only when the
// checker reports its race (tests/support/CMakeLists.txt), so that neither can hide such a race.
//   pool     the starting thread writes after handing the job over
//   queued   a call queued on the starting thread's event loop writes (Qt delivers it)
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

namespace {

int written = 0;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* which = argc > 1 ? argv[1] : "";
  QThreadPool pool;
  if (std::strcmp(which, "pool") == 0) {
    pool.start([] { written = 1; });
    written = 2;
    pool.waitForDone();
  } else if (std::strcmp(which, "queued") == 0) {
    QMetaObject::invokeMethod(
        &app,
        [&pool] {
          written = 2;
          pool.waitForDone();
          QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    pool.start([] { written = 1; });
    app.exec();
  } else {
    std::fprintf(stderr, "usage: velto-thread-checker-races pool|queued\n");
    return 2;
  }
  std::printf("written %d\n", written);
  return 0;
}
