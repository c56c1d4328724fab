// The thread checker's build only (scripts/test --tsan): the hand-offs of Qt's that the program
// calls are told to ThreadSanitizer. Qt synchronises through futexes in a library built without
// the checker, so a function job started on a thread pool, a semaphore's release and acquire, and
// a contended mutex's slow path would order nothing to it, and what one thread wrote before the
// hand-off would read as a race on the other; the accesses themselves are checked all the same.
// The linker sends the program's calls of these functions here (--wrap, tests/support/CMakeLists).
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// One mark for every job handed to a pool, as the pool's one queue lock orders them.
char poolHandOver;

}  // namespace

extern "C" {

void __real__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool*, std::function<void()>, int);
void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> job,
                                                      int priority) {
  std::function<void()> told = [job = std::move(job)]() mutable {
    __tsan_acquire(&poolHandOver);
    job();
  };
  __tsan_release(&poolHandOver);
  __real__ZN11QThreadPool5startESt8functionIFvvEEi(pool, std::move(told), priority);
}

void __real__ZN10QSemaphore7releaseEi(QSemaphore*, int);
void __wrap__ZN10QSemaphore7releaseEi(QSemaphore* semaphore, int n) {
  __tsan_release(semaphore);
  __real__ZN10QSemaphore7releaseEi(semaphore, n);
}

void __real__ZN10QSemaphore7acquireEi(QSemaphore*, int);
void __wrap__ZN10QSemaphore7acquireEi(QSemaphore* semaphore, int n) {
  __real__ZN10QSemaphore7acquireEi(semaphore, n);
  __tsan_acquire(semaphore);
}

bool __real__ZN10QSemaphore10tryAcquireEi(QSemaphore*, int);
bool __wrap__ZN10QSemaphore10tryAcquireEi(QSemaphore* semaphore, int n) {
  const bool acquired = __real__ZN10QSemaphore10tryAcquireEi(semaphore, n);
  if (acquired) __tsan_acquire(semaphore);
  return acquired;
}

bool __real__ZN10QSemaphore10tryAcquireEii(QSemaphore*, int, int);
bool __wrap__ZN10QSemaphore10tryAcquireEii(QSemaphore* semaphore, int n, int timeout) {
  const bool acquired = __real__ZN10QSemaphore10tryAcquireEii(semaphore, n, timeout);
  if (acquired) __tsan_acquire(semaphore);
  return acquired;
}

void __real__ZN11QBasicMutex12lockInternalEv(QBasicMutex*);
void __wrap__ZN11QBasicMutex12lockInternalEv(QBasicMutex* mutex) {
  __real__ZN11QBasicMutex12lockInternalEv(mutex);
  __tsan_acquire(mutex);
}

bool __real__ZN11QBasicMutex12lockInternalEi(QBasicMutex*, int);
bool __wrap__ZN11QBasicMutex12lockInternalEi(QBasicMutex* mutex, int timeout) {
  const bool locked = __real__ZN11QBasicMutex12lockInternalEi(mutex, timeout);
  if (locked) __tsan_acquire(mutex);
  return locked;
}

void __real__ZN11QBasicMutex14unlockInternalEv(QBasicMutex*);
void __wrap__ZN11QBasicMutex14unlockInternalEv(QBasicMutex* mutex) {
  __tsan_release(mutex);
  __real__ZN11QBasicMutex14unlockInternalEv(mutex);
}

}  // extern "C"
