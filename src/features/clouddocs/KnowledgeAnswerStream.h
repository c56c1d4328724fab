#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QNetworkReply;
class SSEReplyStream;

// The reader of one knowledge answer: the reply read by an `SSEReplyStream`, "chunk" pieces to
// `onChunk`, and one ending ("done", "error", the end of the reply or its failure) delivered on
// a later turn of the main thread, at most once. A cancelled stream delivers no ending.
class KnowledgeAnswerStream : public QObject {
  Q_OBJECT

 public:
  std::function<void(const QString&)> onChunk;
  std::function<void()> onDone;
  std::function<void(const QString&)> onError;

  // Reads `reply`, which it owns from now on; an answer silent for `stallLimit` ends as an error.
  KnowledgeAnswerStream(QNetworkReply* reply, std::chrono::milliseconds stallLimit,
                        QObject* parent);

  // Aborts the request; no ending follows, also none already on its way.
  void cancel();

 private:
  void handleEvent(const QJsonObject& event);
  void finish(std::function<void()> ending);

  QPointer<SSEReplyStream> stream_;
  bool receivedText_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
};
