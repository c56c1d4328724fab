#include "support/QtNetworkThread.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <mutex>

namespace {

struct LastRequest {
  std::mutex mutex;
  const QObject* helper = nullptr;
  bool done = false;
};

LastRequest& lastRequest() {
  static LastRequest last;
  return last;
}

// Qt's helper of one HTTP request: moved to the network thread as the request starts (on the
// thread that made it), deleted there after its last hand-over to the reply.
bool isRequestHelper(const QObject* object) {
  return qstrcmp(object->metaObject()->className(), "QHttpThreadDelegate") == 0;
}

// Called by Qt before each event is delivered, on the receiver's thread; it never takes one.
bool noteEvent(void** data) {
  const auto* receiver = static_cast<const QObject*>(data[0]);
  const auto* event = static_cast<const QEvent*>(data[1]);
  if (!receiver || !event) return false;
  const QEvent::Type type = event->type();
  if (type != QEvent::ThreadChange && type != QEvent::DeferredDelete) return false;
  if (!isRequestHelper(receiver)) return false;
  LastRequest& last = lastRequest();
  std::lock_guard guard(last.mutex);
  if (type == QEvent::ThreadChange) {
    last.helper = receiver;
    last.done = false;
  } else if (receiver == last.helper) {
    last.done = true;
  }
  return false;
}

// Registered before main, while no other thread can read Qt's table of callbacks.
const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, noteEvent);

}  // namespace

namespace QtNetworkThread {

bool doneWithLastRequest() {
  LastRequest& last = lastRequest();
  std::lock_guard guard(last.mutex);
  return registered && last.helper && last.done;
}

bool waitUntilDoneWithLastRequest(std::chrono::milliseconds timeout) {
  const QDeadlineTimer limit(timeout);
  while (!doneWithLastRequest()) {
    if (limit.hasExpired()) return false;
    QThread::yieldCurrentThread();
  }
  return true;
}

}  // namespace QtNetworkThread
