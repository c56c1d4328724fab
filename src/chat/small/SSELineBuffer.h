#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Splits the body of a server-sent-event stream into lines, whatever the chunk boundaries,
// and reads the "data: " lines, each of which carries one JSON object. One buffer per stream,
// fed from that stream's data callbacks only; the static operations are pure.
class SSELineBuffer {
 public:
  // What one line holds.
  struct DataLine {
    enum class Kind { event, invalidUTF8, invalidJSON, notData };
    Kind kind = Kind::notData;
    QJsonObject object;       // event
    qsizetype byteCount = 0;  // invalidUTF8, invalidJSON: the payload's length in bytes
    QString head;             // invalidJSON: the payload's first 120 characters

    friend bool operator==(const DataLine&, const DataLine&) = default;
  };

  // The lines that `chunk` completed, in order, without their line feed (and without a
  // carriage return right before it); an empty line comes back empty. Bytes after the last
  // line feed wait in pending() for the next chunk.
  QList<QByteArray> append(QByteArrayView chunk);

  // The start of a line not completed yet; a stream that ends here never delivers it.
  const QByteArray& pending() const { return pending_; }

  static DataLine parseDataLine(QByteArrayView line);
  // The log text of a dropped line; none for an event and for a line that is not data.
  static std::optional<QString> droppedLineMessage(const DataLine& line);

 private:
  QByteArray pending_;
};
