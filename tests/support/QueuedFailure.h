#pragma once

// For tests of a reply stopped while the service's failure is already on its way: the route
// answers only once the test's thread stops taking events, and that thread is held until Qt's
// network thread has queued the answer for the reply (the reply's request is the one started
// last), so the stop comes while the failure waits in the queue.

#include "support/FakeService.h"
#include "support/QtNetworkThread.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <atomic>
#include <memory>

class QueuedFailure {
 public:
  QueuedFailure() = default;
  QueuedFailure(const QueuedFailure&) = delete;
  QueuedFailure& operator=(const QueuedFailure&) = delete;
  // A route still waiting answers, so the service can stop.
  ~QueuedFailure() { state_->gate.open(); }

  // The route's responder: it waits for holdUntilQueued(), then gives `reply`.
  FakeService::Responder responder(FakeReply reply) {
    return [state = state_, reply](const RecordedRequest&) {
      state->asked = true;
      state->gate.pass();
      return reply;
    };
  }

  // Waits (taking events) for the request, lets the route answer, then holds this thread until
  // the answer is queued for the reply.
  bool holdUntilQueued() {
    if (!waitUntil([this] { return state_->asked.load(); })) return false;
    state_->gate.open();
    return QtNetworkThread::waitUntilDoneWithLastRequest();
  }

 private:
  struct State {
    std::atomic<bool> asked = false;
    StreamGate gate;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The reply under way in `session` to the request of `path`.
inline QPointer<QNetworkReply> replyTo(const QNetworkAccessManager& session, const QString& path) {
  for (QNetworkReply* reply : session.findChildren<QNetworkReply*>())
    if (reply->url().path() == path) return reply;
  return nullptr;
}
