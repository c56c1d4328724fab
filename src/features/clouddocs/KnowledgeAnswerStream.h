#pragma once

#include "chat/small/SSELineBuffer.h"

#include <QObject>

#include <functional>

class QNetworkReply;

// The reader of one knowledge answer: the reply's bytes through a line buffer, "chunk" pieces
// to `onChunk`, and one ending ("done", "error", the end of the reply or its failure) delivered
// on a later turn of the main thread, at most once. A cancelled stream delivers no ending.
class KnowledgeAnswerStream : public QObject {
  Q_OBJECT

 public:
  std::function<void(const QString&)> onChunk;
  std::function<void()> onDone;
  std::function<void(const QString&)> onError;

  // Reads `reply`, which it owns from now on.
  KnowledgeAnswerStream(QNetworkReply* reply, QObject* parent);

  // Aborts the request; no ending follows, also none already on its way.
  void cancel();

 private:
  void readAvailable();
  void handleEvent(const QJsonObject& event);
  void completed();
  void finish(std::function<void()> ending);
  std::optional<int> errorStatus() const;

  QNetworkReply* reply_;
  SSELineBuffer lines_;
  bool finished_ = false;
  bool cancelled_ = false;
};
