#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Keeps one report's hand-off to an ordinary session from being requested twice while the
// first request is on its way. A key enters when the request is sent and leaves when its
// answer has been handled. Main thread.
class HandoffInflightGate {
 public:
  // The source session, "|", and the report ids without repeats, sorted and joined with ",";
  // so the same reports in any order and with repeats give one key.
  static QString key(const QString& sourceSessionId, const QStringList& reportIds);

  // Whether the key was new; false means the same hand-off is in flight.
  bool enter(const QString& key) {
    if (inflight_.contains(key)) return false;
    inflight_.insert(key);
    return true;
  }
  void leave(const QString& key) { inflight_.remove(key); }
  bool contains(const QString& key) const { return inflight_.contains(key); }

 private:
  QSet<QString> inflight_;
};
