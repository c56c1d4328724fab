#pragma once

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <chrono>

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
    if (!waitUntil([&] { return count_ >= count; }, timeout)) return false;
    QCoreApplication::sendPostedEvents();
    return true;
  }

 private:
  QObject watch_;
  int count_ = 0;
};
