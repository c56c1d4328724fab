#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrlQuery>

// Counts the replies of `session` that have finished for a path ending in `target`, or for the
// service action named `target`. The completions hang on each reply's own finished signal, so
// by the time the count moves on the code under test has seen that reply: a late answer's
// "nothing changes" can be checked then.
class FinishedReplies {
 public:
  FinishedReplies(QNetworkAccessManager& session, QString target) {
    QObject::connect(&session, &QNetworkAccessManager::finished, &context_,
                     [this, target = std::move(target)](QNetworkReply* reply) {
                       const QUrl url = reply->url();
                       if (url.path().endsWith(target) ||
                           QUrlQuery(url).queryItemValue(QStringLiteral("action")) == target)
                         ++count_;
                     });
  }

  int count() const { return count_; }

 private:
  QObject context_;
  int count_ = 0;
};
