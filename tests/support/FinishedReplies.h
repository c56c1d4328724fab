#pragma once

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>

// Counts the replies a network session finished, so a test can wait for a reply that leaves no
// trace of its own (one dropped as overtaken) instead of waiting out a fixed span.
class FinishedReplies {
 public:
  explicit FinishedReplies(QNetworkAccessManager& session) {
    QObject::connect(&session, &QNetworkAccessManager::finished, &watch_, [this] { ++count_; });
  }
  int count() const { return count_; }
  // Waits until `count` replies finished, then runs what their handlers posted to the main loop.
  bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (!waitUntil([&] { return count_ >= count; }, timeout)) return false;
    QCoreApplication::sendPostedEvents();
    return true;
  }

 private:
  QObject watch_;
  int count_ = 0;
};
