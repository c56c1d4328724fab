#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

// Counts the replies of `session` that have finished for a path ending in `pathEnd`. The
// completions hang on each reply's own finished signal, so by the time the count moves on the
// code under test has seen that reply: a late answer's "nothing changes" can be checked then.
class FinishedReplies {
 public:
  FinishedReplies(QNetworkAccessManager& session, QString pathEnd) {
    QObject::connect(&session, &QNetworkAccessManager::finished, &context_,
                     [this, pathEnd = std::move(pathEnd)](QNetworkReply* reply) {
                       if (reply->url().path().endsWith(pathEnd)) ++count_;
                     });
  }

  int count() const { return count_; }

 private:
  QObject context_;
  int count_ = 0;
};
