#pragma once

// For tests of a reply stopped while the service's failure is already on its way: the route
// answers only once the test's thread stops taking events, and that thread is held until the
// answer is out and a moment more, so the client's network thread has queued the failure for
// the reply before the stop.

#include "support/FakeService.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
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
      state->answered = true;
      return reply;
    };
  }

  // Waits (taking events) for the request, lets the route answer, then holds this thread.
  bool holdUntilQueued() {
    if (!waitUntil([this] { return state_->asked.load(); })) return false;
    state_->gate.open();
    const QDeadlineTimer limit(std::chrono::seconds(5));
    while (!state_->answered && !limit.hasExpired()) QThread::yieldCurrentThread();
    // The network thread reads the answer and queues it; nothing tells of that here.
    QThread::msleep(100);
    return state_->answered;
  }

 private:
  struct State {
    std::atomic<bool> asked = false;
    std::atomic<bool> answered = false;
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
