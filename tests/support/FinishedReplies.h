#pragma once

#include "support/TestEnvironment.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <utility>

// Waits until `counted` reaches `count`, then runs what the replies' handlers posted to the main
// loop.
inline bool waitForReplyCount(const int& counted, int count, std::chrono::milliseconds timeout) {
  if (!waitUntil([&] { return counted >= count; }, timeout)) return false;
  QCoreApplication::sendPostedEvents();
  return true;
}

// Counts the replies a network session finished (all of them, or those for a path ending in
// `target` or for the service action named `target`), so a test can wait for a reply that leaves
// no trace of its own (one dropped as overtaken) instead of waiting out a fixed span. The
// completions hang on each reply's own finished signal, so by the time the count moves the code
// under test has seen that reply.
class FinishedReplies {
 public:
  explicit FinishedReplies(QNetworkAccessManager& session, QString target = {}) {
    QObject::connect(&session, &QNetworkAccessManager::finished, &watch_,
                     [this, target = std::move(target)](QNetworkReply* reply) {
                       const QUrl url = reply->url();
                       if (target.isEmpty() || url.path().endsWith(target) ||
                           QUrlQuery(url).queryItemValue(QStringLiteral("action")) == target)
                         ++count_;
                     });
  }
  int count() const { return count_; }
  // Waits until `count` replies finished, then runs what their handlers posted to the main loop.
  bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return waitForReplyCount(count_, count, timeout);
  }

 private:
  QObject watch_;
  int count_ = 0;
};

// Counts the replies of a session whose path ends in `target` (all of them when empty) that
// ended: finished, or let go unfinished (a stream whose reader stopped deletes its reply rather
// than aborting it, and such a reply never finishes). Each reply counts once. Only replies made
// after the counter are seen.
class EndedReplies {
 public:
  explicit EndedReplies(QNetworkAccessManager& session, QString target = {})
      : watch_(*this), target_(std::move(target)) {
    session.installEventFilter(&watch_);
  }
  int count() const { return count_; }
  bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return waitForReplyCount(count_, count, timeout);
  }

 private:
  // A new reply is a child of its session from its first moment, before its address is set;
  // it is looked at once it is whole, before any of its network events.
  class Watch : public QObject {
   public:
    explicit Watch(EndedReplies& owner) : owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::ChildAdded) {
        const QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QMetaObject::invokeMethod(
            this, [this, child] { owner_.track(qobject_cast<QNetworkReply*>(child.data())); },
            Qt::QueuedConnection);
      }
      return QObject::eventFilter(watched, event);
    }

   private:
    EndedReplies& owner_;
  };

  void track(QNetworkReply* reply) {
    if (!reply || !(target_.isEmpty() || reply->url().path().endsWith(target_))) return;
    const auto counted = std::make_shared<bool>(false);
    const auto end = [this, counted] {
      if (!std::exchange(*counted, true)) ++count_;
    };
    QObject::connect(reply, &QNetworkReply::finished, &watch_, end);
    QObject::connect(reply, &QObject::destroyed, &watch_, end);
  }

  Watch watch_;
  QString target_;
  int count_ = 0;
};
