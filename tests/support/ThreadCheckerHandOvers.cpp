// The thread checker's build only (scripts/test --tsan): the hand-offs of Qt's that the program
// calls are told to ThreadSanitizer. Qt synchronises through futexes in a library built without
// the checker, so a function job started on a thread pool and a wait for the pool's jobs to end, a
// semaphore's release and acquire, a contended mutex's slow path, and a slot object's calls and
// end (a queued call, a connection) would order nothing to it, and what one thread wrote before the hand-off would read as a race
// on the other; the accesses themselves are checked all the same.
// The linker sends the program's calls of these functions here (--wrap, tests/support/CMakeLists).
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <functional>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// One mark for every job handed to a pool, as the pool's one queue lock orders them.
char poolHandOver;

// Holds the slot object that Qt is handed (a connected functor or member, a queued call, a
// timer's functor) and tells the checker what Qt orders for it under its connection locks and
// event queues: what the thread that handed it over wrote comes before each call, and each call
// before the next and before the end, on whichever threads Qt runs them.
class ToldSlotObject : public QtPrivate::QSlotObjectBase {
 public:
  static QtPrivate::QSlotObjectBase* around(QtPrivate::QSlotObjectBase* held) {
    return held ? new ToldSlotObject(held) : nullptr;
  }

 private:
  explicit ToldSlotObject(QtPrivate::QSlotObjectBase* held) : QSlotObjectBase(&impl), held_(held) {
    __tsan_release(this);
  }

  static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret) {
    auto* self = static_cast<ToldSlotObject*>(base);
    switch (which) {
      case Destroy:
        __tsan_acquire(self);
        self->held_->destroyIfLastRef();
        delete self;
        break;
      case Call:
        __tsan_acquire(self);
        self->held_->call(receiver, args);
        __tsan_release(self);
        break;
      case Compare:
        *ret = self->held_->compare(args);
        break;
      default:
        break;
    }
  }

  QtPrivate::QSlotObjectBase* const held_;
};

}  // namespace

extern "C" {

void __real__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool*, std::function<void()>, int);
void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> job,
                                                      int priority) {
  std::function<void()> told = [job = std::move(job), pool]() mutable {
    __tsan_acquire(&poolHandOver);
    job();
    // What the job wrote comes before the end of a wait for the pool's jobs.
    __tsan_release(pool);
  };
  __tsan_release(&poolHandOver);
  __real__ZN11QThreadPool5startESt8functionIFvvEEi(pool, std::move(told), priority);
}

bool __real__ZN11QThreadPool11waitForDoneEi(QThreadPool*, int);
bool __wrap__ZN11QThreadPool11waitForDoneEi(QThreadPool* pool, int msecs) {
  const bool done = __real__ZN11QThreadPool11waitForDoneEi(pool, msecs);
  if (done) __tsan_acquire(pool);
  return done;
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

QMetaObject::Connection
__real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    const QObject*, void**, const QObject*, void**, QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
    const int*, const QMetaObject*);
QMetaObject::Connection
__wrap__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    const QObject* sender, void** signal, const QObject* receiver, void** slot,
    QtPrivate::QSlotObjectBase* slotObject, Qt::ConnectionType type, const int* types,
    const QMetaObject* senderMetaObject) {
  return __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
      sender, signal, receiver, slot, ToldSlotObject::around(slotObject), type, types,
      senderMetaObject);
}

bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slotObject, Qt::ConnectionType type, void* ret) {
  return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
      object, ToldSlotObject::around(slotObject), type, ret);
}

void __real__ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE(
    int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*);
void __wrap__ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE(
    int msec, Qt::TimerType timerType, const QObject* receiver,
    QtPrivate::QSlotObjectBase* slotObject) {
  __real__ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE(
      msec, timerType, receiver, ToldSlotObject::around(slotObject));
}

}  // extern "C"
