#include "chat/small/SSELineBuffer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

#include <cstring>

namespace {

constexpr QByteArrayView lineBufferDataPrefix("data: ");
constexpr int lineBufferHeadCharacters = 120;

// The length of the line that ends before a line feed, without the carriage return of a CRLF.
qsizetype lineBufferLineLength(const char* start, qsizetype length) {
  return length > 0 && start[length - 1] == '\r' ? length - 1 : length;
}

const char* lineBufferNextLineFeed(const char* from, const char* end) {
  return static_cast<const char*>(std::memchr(from, '\n', end - from));
}

// The first `count` user-perceived characters of `text`, so a cut never splits one.
QString lineBufferHead(const QString& text, int count) {
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int taken = 0; taken < count; ++taken) {
    const qsizetype next = boundaries.toNextBoundary();
    if (next < 0) return text;
    end = next;
  }
  return text.first(end);
}

}  // namespace

QList<QByteArray> SSELineBuffer::append(QByteArrayView chunk) {
  QList<QByteArray> lines;
  if (chunk.isEmpty()) return lines;
  const char* const begin = chunk.data();
  const char* const end = begin + chunk.size();
  const char* feed = lineBufferNextLineFeed(begin, end);
  if (!feed) {
    pending_.append(chunk);
    return lines;
  }

  // The first line finishes what earlier chunks left; a carriage return at the end of those
  // bytes is part of this line's CRLF ending as well.
  QByteArray first;
  first.reserve(pending_.size() + (feed - begin));
  first.append(pending_).append(begin, feed - begin);
  first.truncate(lineBufferLineLength(first.constData(), first.size()));
  lines.append(std::move(first));

  const char* start = feed + 1;
  while (start < end && (feed = lineBufferNextLineFeed(start, end))) {
    lines.append(QByteArray(start, lineBufferLineLength(start, feed - start)));
    start = feed + 1;
  }
  // A fresh copy, so the buffer never keeps the capacity of a large chunk.
  pending_ = QByteArray(start, end - start);
  return lines;
}

SSELineBuffer::DataLine SSELineBuffer::parseDataLine(QByteArrayView line) {
  DataLine outcome;
  if (!line.startsWith(lineBufferDataPrefix)) return outcome;
  const QByteArrayView payload = line.sliced(lineBufferDataPrefix.size());
  // Parsed in place; the document copies what it keeps.
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
  if (error.error == QJsonParseError::NoError && document.isObject()) {
    outcome.kind = DataLine::Kind::event;
    outcome.object = document.object();
    return outcome;
  }
  outcome.byteCount = payload.size();
  if (!payload.isValidUtf8()) {
    outcome.kind = DataLine::Kind::invalidUTF8;
    return outcome;
  }
  outcome.kind = DataLine::Kind::invalidJSON;
  outcome.head = lineBufferHead(QString::fromUtf8(payload), lineBufferHeadCharacters);
  return outcome;
}

std::optional<QString> SSELineBuffer::droppedLineMessage(const DataLine& line) {
  switch (line.kind) {
    case DataLine::Kind::invalidUTF8:
      return QStringLiteral("SSE data 行不是合法 UTF-8，已丢弃 bytes=") +
             QString::number(line.byteCount);
    case DataLine::Kind::invalidJSON:
      return QStringLiteral("SSE data 行 JSON 解析失败，已丢弃 bytes=") +
             QString::number(line.byteCount) + QStringLiteral(" head=") + line.head;
    case DataLine::Kind::event:
    case DataLine::Kind::notData:
      break;
  }
  return std::nullopt;
}
