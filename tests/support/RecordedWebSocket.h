#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// One WebSocket connection that a client opened to the fake service, and what it sent.
struct RecordedWebSocket {
  QString path;
  QUrlQuery query;  // the connection's query items, e.g. device_id and token
  QStringList textFrames;
  QList<QByteArray> binaryFrames;
  bool open = true;
};
