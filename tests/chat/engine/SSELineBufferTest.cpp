#include "chat/small/SSELineBuffer.h"

#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <random>

namespace {

using Kind = SSELineBuffer::DataLine::Kind;

QList<QByteArray> lineBufferFeed(SSELineBuffer& buffer, const QList<QByteArray>& chunks) {
  QList<QByteArray> lines;
  for (const QByteArray& chunk : chunks) lines.append(buffer.append(chunk));
  return lines;
}

// `stream` cut into pieces of 1 to `longest` bytes, the cuts drawn from `seed`.
QList<QByteArray> lineBufferChunks(const QByteArray& stream, unsigned seed, int longest) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(1, longest);
  QList<QByteArray> chunks;
  for (qsizetype at = 0; at < stream.size();) {
    const qsizetype size = std::min<qsizetype>(length(random), stream.size() - at);
    chunks.append(stream.mid(at, size));
    at += size;
  }
  return chunks;
}

QJsonObject lineBufferObject(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

// One stream of every kind of line, each with the ending it arrives with, and the lines that
// must come back.
struct LineBufferMixedStream {
  QByteArray bytes;
  QList<QByteArray> lines;
};

LineBufferMixedStream lineBufferMixedStream() {
  const struct {
    QByteArray line;
    QByteArray ending;
  } parts[] = {
      {R"(data: {"type":"text","content":"你好，世界 👨‍👩‍👧 ok"})", "\n"},
      {"", "\n"},
      {"event: message", "\r\n"},
      {R"(data: {"type":"tool","name":"ä€𝄞"})", "\r\n"},
      {"", "\r\n"},
      {": keep-alive", "\n"},
      {R"(data:{"b":2})", "\n"},
      {"id: 7", "\n"},
      {"a\rb", "\n"},
      {"\r\r", "\n"},  // only the last carriage return goes with the line feed
      {"data: [1,2]", "\r\n"},
      {"data: \xe4\xb8", "\n"},
      {R"(data: {"type":"done","text":"完成 ✅"})", "\n"},
  };
  LineBufferMixedStream stream;
  for (const auto& part : parts) {
    stream.bytes += part.line + part.ending;
    stream.lines.append(part.line == "\r\r" ? QByteArray("\r") : part.line);
  }
  stream.bytes += R"(data: {"type":"unfinished")";
  return stream;
}

TEST(SSELineBuffer, ChunksGiveTheLinesTheyComplete) {
  const struct {
    const char* name;
    QList<QByteArray> chunks;
    QList<QByteArray> lines;
    QByteArray pending;
  } cases[] = {
      {"no line feed yet", {R"(data: {"a":1})"}, {}, R"(data: {"a":1})"},
      {"line feed in the next chunk", {R"(data: {"a":1})", "\n"}, {R"(data: {"a":1})"}, ""},
      {"CRLF", {"data: {\"a\":1}\r\n"}, {R"(data: {"a":1})"}, ""},
      {"CR and LF in two chunks", {"data: {\"a\":1}\r", "\n"}, {R"(data: {"a":1})"}, ""},
      {"CR alone at a chunk's end", {"data: x\r"}, {}, "data: x\r"},
      {"CR inside a line", {"a\rb\n"}, {"a\rb"}, ""},
      {"CR alone never ends a line", {"a\rb\r", "c\n"}, {"a\rb\rc"}, ""},
      {"two line feeds", {"\n\n"}, {"", ""}, ""},
      {"CRLF alone", {"\r\n"}, {""}, ""},
      {"two events and an unfinished third",
       {"data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: {\"n\""},
       {R"(data: {"n":1})", "", R"(data: {"n":2})", ""},
       R"(data: {"n")"},
      {"empty chunks", {"", "a", "", "\n", ""}, {"a"}, ""},
      {"pending and new lines in one chunk", {"da", "ta: 1\nx\ny"}, {"data: 1", "x"}, "y"},
  };
  for (const auto& c : cases) {
    SSELineBuffer buffer;
    EXPECT_EQ(lineBufferFeed(buffer, c.chunks), c.lines) << c.name;
    EXPECT_EQ(buffer.pending(), c.pending) << c.name;
  }
}

TEST(SSELineBuffer, AnyChunkingOfAStreamGivesTheSameLines) {
  const LineBufferMixedStream stream = lineBufferMixedStream();
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SSELineBuffer buffer;
    const int longest = 1 + static_cast<int>(seed % 23);
    ASSERT_EQ(lineBufferFeed(buffer, lineBufferChunks(stream.bytes, seed, longest)), stream.lines)
        << "seed " << seed;
    EXPECT_EQ(buffer.pending(), R"(data: {"type":"unfinished")");
  }
  SSELineBuffer bytewise;
  QList<QByteArray> bytes;
  for (const char byte : stream.bytes) bytes.append(QByteArray(1, byte));
  EXPECT_EQ(lineBufferFeed(bytewise, bytes), stream.lines);
  SSELineBuffer whole;
  EXPECT_EQ(whole.append(stream.bytes), stream.lines);
}

TEST(SSELineBuffer, CharactersSplitAcrossChunksArriveWhole) {
  // "中" is three bytes and "😀" four; the chunks cut through both.
  SSELineBuffer buffer;
  const QList<QByteArray> lines =
      lineBufferFeed(buffer, {"data: {\"t\":\"\xe4", "\xb8", "\xad\xf0\x9f", "\x98", "\x80\"}\n"});
  ASSERT_EQ(lines.size(), 1);
  const SSELineBuffer::DataLine line = SSELineBuffer::parseDataLine(lines[0]);
  ASSERT_EQ(line.kind, Kind::event);
  EXPECT_EQ(line.object.value("t").toString(), QString::fromUtf8("中😀"));
}

TEST(SSELineBuffer, AnObjectCutIntoSingleBytesComesBackOnce) {
  const QByteArray object =
      R"({"type":"text","delta":"第一段：数据分析完成。","meta":{"step":3,"tags":["a","b"]}})";
  SSELineBuffer buffer;
  QList<QByteArray> lines;
  for (const char byte : QByteArray("data: ") + object) {
    lines.append(buffer.append(QByteArray(1, byte)));
  }
  EXPECT_TRUE(lines.isEmpty());
  lines.append(buffer.append("\r\n"));
  ASSERT_EQ(lines.size(), 1);
  const SSELineBuffer::DataLine line = SSELineBuffer::parseDataLine(lines[0]);
  ASSERT_EQ(line.kind, Kind::event);
  EXPECT_EQ(line.object, QJsonDocument::fromJson(object).object());
}

TEST(SSELineBuffer, LinesParseByTheirPrefixAndPayload) {
  const QByteArray longText =
      QByteArray(118, 'x') + "👨‍👩‍👧" + "e\xcc\x81" + "tail beyond the head";
  const QString longHead = QString(118, 'x') + QString::fromUtf8("👨‍👩‍👧e\xcc\x81");
  const struct {
    QByteArray line;
    SSELineBuffer::DataLine expected;
  } cases[] = {
      {R"(data: {"a":1})", {Kind::event, lineBufferObject(R"({"a":1})"), 0, {}}},
      {"data:  \t{\"a\":1} ", {Kind::event, lineBufferObject(R"({"a":1})"), 0, {}}},
      {R"(data: {"t":"中文"})", {Kind::event, lineBufferObject(R"({"t":"中文"})"), 0, {}}},
      {"", {Kind::notData, {}, 0, {}}},
      {R"(data:{"a":1})", {Kind::notData, {}, 0, {}}},
      {R"(Data: {"a":1})", {Kind::notData, {}, 0, {}}},
      {R"( data: {"a":1})", {Kind::notData, {}, 0, {}}},
      {"event: message", {Kind::notData, {}, 0, {}}},
      {"id: 42", {Kind::notData, {}, 0, {}}},
      {"retry: 3000", {Kind::notData, {}, 0, {}}},
      {": comment", {Kind::notData, {}, 0, {}}},
      {"data", {Kind::notData, {}, 0, {}}},
      {"data: [1,2]", {Kind::invalidJSON, {}, 5, "[1,2]"}},
      {"data: ", {Kind::invalidJSON, {}, 0, ""}},
      {"data:  ", {Kind::invalidJSON, {}, 1, " "}},
      {R"(data: "text")", {Kind::invalidJSON, {}, 6, R"("text")"}},
      {"data: 3", {Kind::invalidJSON, {}, 1, "3"}},
      {"data: null", {Kind::invalidJSON, {}, 4, "null"}},
      {"data: true", {Kind::invalidJSON, {}, 4, "true"}},
      {R"(data: {"a":1} {"b":2})", {Kind::invalidJSON, {}, 15, R"({"a":1} {"b":2})"}},
      {R"(data: {"a":)", {Kind::invalidJSON, {}, 5, R"({"a":)"}},
      {"data: 中文", {Kind::invalidJSON, {}, 6, "中文"}},
      {"data: " + longText, {Kind::invalidJSON, {}, longText.size(), longHead}},
      {"data: \xff\xfe", {Kind::invalidUTF8, {}, 2, {}}},
      {"data: {\"a\":\"\xff\"}", {Kind::invalidUTF8, {}, 9, {}}},
      {"data: \xe4\xb8", {Kind::invalidUTF8, {}, 2, {}}},
      {"data: \xc0\xaf", {Kind::invalidUTF8, {}, 2, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SSELineBuffer::parseDataLine(c.line), c.expected) << c.line.toStdString();
  }
}

TEST(SSELineBuffer, DroppedLinesHaveTheirLogText) {
  const QByteArray longText = QByteArray(150, 'y');
  const struct {
    QByteArray line;
    std::optional<QString> message;
  } cases[] = {
      {"data: \xff\xfe\xfd", "SSE data 行不是合法 UTF-8，已丢弃 bytes=3"},
      {"data: [1,2]", "SSE data 行 JSON 解析失败，已丢弃 bytes=5 head=[1,2]"},
      {"data: ", "SSE data 行 JSON 解析失败，已丢弃 bytes=0 head="},
      {"data: " + longText,
       "SSE data 行 JSON 解析失败，已丢弃 bytes=150 head=" + QString(120, 'y')},
      {R"(data: {"a":1})", std::nullopt},
      {"event: ping", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SSELineBuffer::droppedLineMessage(SSELineBuffer::parseDataLine(c.line)), c.message)
        << c.line.toStdString();
  }
}

TEST(SSELineBuffer, StreamedReplyFromTheServiceGivesItsEvents) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const LineBufferMixedStream stream = lineBufferMixedStream();
  fake.on("GET", "/stream", FakeReply::stream(lineBufferChunks(stream.bytes, 7, 9)));

  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(fake.baseURL() + "/stream")));
  SSELineBuffer buffer;
  QList<QByteArray> lines;
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [&] { lines.append(buffer.append(reply->readAll())); });
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  lines.append(buffer.append(reply->readAll()));
  reply->deleteLater();

  EXPECT_EQ(lines, stream.lines);
  EXPECT_EQ(buffer.pending(), R"(data: {"type":"unfinished")");
  QList<Kind> kinds;
  for (const QByteArray& line : lines) kinds.append(SSELineBuffer::parseDataLine(line).kind);
  EXPECT_EQ(kinds,
            (QList<Kind>{Kind::event, Kind::notData, Kind::notData, Kind::event, Kind::notData,
                         Kind::notData, Kind::notData, Kind::notData, Kind::notData, Kind::notData,
                         Kind::invalidJSON, Kind::invalidUTF8, Kind::event}));
}

}  // namespace
