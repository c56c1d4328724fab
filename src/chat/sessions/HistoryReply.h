#pragma once

#include "api/ServiceResponse.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>

#include <chrono>
#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

// A finished reply as the history's own GET requests judge it: the service response plus what
// ServiceResponse leaves out, the transfer's error code and the reply headers. The size cap is
// the caller's, since pages with inline images and stored files outgrow the JSON cap.
struct HistoryReply {
  ServiceResponse response;
  // The transfer's failure, NoError when an HTTP reply came (whatever its status).
  QNetworkReply::NetworkError transportError = QNetworkReply::NoError;
  QList<std::pair<QByteArray, QByteArray>> headers;

  // The first value of the header `name`, compared without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const;

  using Completion = std::function<void(const HistoryReply&)>;
  // Sends a GET on the main thread; `completion` runs there when the reply finished.
  static void get(QNetworkAccessManager& session, QNetworkRequest request,
                  std::chrono::milliseconds timeout, qint64 maxBytes, Completion completion);
};
