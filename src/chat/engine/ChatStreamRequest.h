#pragma once

#include <QByteArray>
#include <QNetworkRequest>

// A chat turn's stream request exactly as sent, kept so that a retry sends the same again.
struct ChatStreamRequest {
  QNetworkRequest request;
  QByteArray body;
};
