#pragma once

#include "chat/sessions/ShownMessages.h"

#include <QObject>
#include <QString>

#include <chrono>

class QNetworkAccessManager;
class ServiceEndpoint;

// The user's good or bad mark on an answer: shown at once, recorded on the service for the
// message's server id, and taken back when the service does not accept it. Pressing the same
// mark again clears it.
class MessageRating : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);

  MessageRating(ServiceEndpoint& endpoint, QNetworkAccessManager& session, ShownMessages shown,
                std::chrono::milliseconds timeout = requestTimeout, QObject* parent = nullptr);

  // `chosen` is 1 (good) or -1 (bad); `sessionId` the chat's current session. A message that
  // is not shown or has no server id is left alone. Main thread.
  void rateMessage(const QString& messageId, const QString& sessionId, int chosen);

 private:
  // Puts the first shown message with `messageId` back to `previous`, if it is still shown.
  void revertRating(const QString& messageId, int previous);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  ShownMessages shown_;
  std::chrono::milliseconds timeout_;
};
