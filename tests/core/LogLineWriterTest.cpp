#include "core/LogLineWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QString& text) {
  QByteArray out;
  if (!LogLineWriter::appendString(out, text)) return QByteArrayLiteral("<refused>");
  return out;
}

TEST(LogLineWriterTest, EscapesAsTheSystemEncoderDoes) {
  const struct {
    QString text;
    QByteArray json;
  } cases[] = {
      {QStringLiteral("plain"), R"("plain")"},
      {QStringLiteral("say \"hi\""), R"("say \"hi\"")"},
      {QStringLiteral("C:\\dir"), R"("C:\\dir")"},
      {QStringLiteral("a/b"), R"("a\/b")"},
      {QStringLiteral("one\ntwo\rthree\tfour"), R"("one\ntwo\rthree\tfour")"},
      {QStringLiteral("\b\f"), R"("\b\f")"},
      {QString(QChar(0x01)) + QChar(0x1f), R"("\u0001\u001f")"},
      {QString(QChar(0x7f)), "\"\x7f\""},
      {QStringLiteral("登录成功"), "\"\xe7\x99\xbb\xe5\xbd\x95\xe6\x88\x90\xe5\x8a\x9f\""},
      {QStringLiteral("é"), "\"\xc3\xa9\""},
      {QString::fromUtf8("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\""},
      {QString(QChar(0x2028)) + QChar(0x2029), R"("\u2028\u2029")"},
      {QString(), R"("")"},
      // A lone surrogate cannot be encoded.
      {QString(QChar(0xD800)), "<refused>"},
      {QStringLiteral("x") + QChar(0xDC00), "<refused>"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.text), c.json) << c.text.toStdString();
}

TEST(LogLineWriterTest, WritesMembersInOrderWithSortedExtra) {
  const QByteArray line = LogLineWriter::line(u"warn", u"Auth", u"登录/退出", 1'700'000'000,
                                              {{QStringLiteral("zeta"), QStringLiteral("z")},
                                               {QStringLiteral("alpha"), QStringLiteral("a/1")}});
  EXPECT_EQ(line,
            "{\"level\":\"warn\",\"tag\":\"Auth\",\"message\":\"\xe7\x99\xbb\xe5\xbd\x95\\/"
            "\xe9\x80\x80\xe5\x87\xba\",\"timestamp\":1700000000,"
            "\"extra\":{\"alpha\":\"a\\/1\",\"zeta\":\"z\"}}\n");
}

TEST(LogLineWriterTest, LaysOverridesOverTheContextWhileMerging) {
  const QMap<QString, QString> context{{QStringLiteral("b"), QStringLiteral("2")},
                                       {QStringLiteral("version"), QStringLiteral("1.0")},
                                       {QStringLiteral("d"), QStringLiteral("4")}};
  const QMap<QString, QString> overrides{{QStringLiteral("version"), QStringLiteral("9")},
                                         {QStringLiteral("a"), QStringLiteral("1")},
                                         {QStringLiteral("z"), QStringLiteral("26")}};
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", u"m", 5, context, overrides),
            R"({"level":"info","tag":"T","message":"m","timestamp":5,)"
            R"("extra":{"a":"1","b":"2","d":"4","version":"9","z":"26"}})"
            "\n");
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", u"m", 5, {}, overrides),
            LogLineWriter::line(u"info", u"T", u"m", 5, overrides));
}

TEST(LogLineWriterTest, LeavesOutEmptyOrUnencodableExtra) {
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", u"m", 5, {}),
            R"({"level":"info","tag":"T","message":"m","timestamp":5})"
            "\n");
  const QString lone(QChar(0xD83D));
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", u"m", 5, {{QStringLiteral("k"), lone}}),
            R"({"level":"info","tag":"T","message":"m","timestamp":5})"
            "\n");
  // A string member that cannot be encoded is written as "".
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", lone, 5, {}),
            R"({"level":"info","tag":"T","message":"","timestamp":5})"
            "\n");
}

TEST(LogLineWriterTest, LineStaysOnOneLineAndDecodesToTheSameStrings) {
  const QString message = QStringLiteral("引号\" 反斜杠\\ 换行\n 斜杠/ \x01 ") + QChar(0x2028);
  const QByteArray line =
      LogLineWriter::line(u"info", u"Chat/Panel", message, 1, {{QStringLiteral("k\n"), message}});
  EXPECT_EQ(line.count('\n'), 1);
  EXPECT_TRUE(line.endsWith('\n'));
  const QJsonObject object = QJsonDocument::fromJson(line).object();
  EXPECT_EQ(object.value(QStringLiteral("tag")).toString(), QStringLiteral("Chat/Panel"));
  EXPECT_EQ(object.value(QStringLiteral("message")).toString(), message);
  EXPECT_EQ(
      object.value(QStringLiteral("extra")).toObject().value(QStringLiteral("k\n")).toString(),
      message);
}

// A string value as written: whole, or cut with the marker. Checks that a cut value is a
// prefix of `original` ending on a character boundary and that the marker counts the UTF-8
// bytes cut off; gives whether it was cut.
bool checkCut(const QString& written, const QString& original) {
  if (written == original) return false;
  static const QRegularExpression marker(QStringLiteral(R"(…\[截断 (\d+) 字节\]$)"));
  const QRegularExpressionMatch match = marker.match(written);
  EXPECT_TRUE(match.hasMatch()) << written.right(40).toStdString();
  const QString kept = written.left(match.capturedStart());
  EXPECT_TRUE(original.startsWith(kept));
  EXPECT_FALSE(kept.isEmpty() || kept.back().isHighSurrogate());
  EXPECT_EQ(match.captured(1).toLongLong(), original.mid(kept.size()).toUtf8().size());
  return true;
}

TEST(LogLineWriterTest, ALineOverTheCapHasItsLongestValuesCutToFit) {
  const QMap<QString, QString> context{{QStringLiteral("launch_id"), QStringLiteral("L-1")},
                                       {QStringLiteral("version"), QStringLiteral("1.0")}};
  const qsizetype shortLine = LogLineWriter::line(u"info", u"T", u"", 5, context).size();
  const qsizetype room = LogLineWriter::maxLineBytes - shortLine;
  const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
  const struct {
    const char* name;
    QString message;
    QMap<QString, QString> extra;
    bool messageCut;
    bool extraCut;
  } cases[] = {
      {"exactly at the cap", QString(room, QLatin1Char('a')), {}, false, false},
      {"one byte over", QString(room + 1, QLatin1Char('a')), {}, true, false},
      {"three-byte characters", QStringLiteral("回").repeated(room / 3 + 1), {}, true, false},
      {"surrogate pairs", QStringLiteral("a") + emoji.repeated(room / 4 + 1), {}, true, false},
      {"escapes", QString(room, QChar(0x01)), {}, true, false},
      {"a long extra too",
       QString(room, QLatin1Char('m')),
       {{QStringLiteral("body"), QString(room, QLatin1Char('b'))}},
       true,
       true},
      {"a long extra only",
       QStringLiteral("m"),
       {{QStringLiteral("body"), QStringLiteral("回").repeated(room)}},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray line = LogLineWriter::line(u"info", u"T", c.message, 5, context, c.extra);
    EXPECT_LE(line.size(), LogLineWriter::maxLineBytes);
    // Cut to fit, not much shorter.
    if (c.messageCut || c.extraCut) {
      EXPECT_GE(line.size(), LogLineWriter::maxLineBytes - 64);
    }
    EXPECT_EQ(line.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(checkCut(object.value(QStringLiteral("message")).toString(), c.message),
              c.messageCut);
    const QJsonObject extra = object.value(QStringLiteral("extra")).toObject();
    for (auto it = c.extra.cbegin(); it != c.extra.cend(); ++it)
      EXPECT_EQ(checkCut(extra.value(it.key()).toString(), it.value()), c.extraCut);
    // Short values stay whole.
    EXPECT_EQ(extra.value(QStringLiteral("launch_id")).toString(), QStringLiteral("L-1"));
    EXPECT_EQ(object.value(QStringLiteral("tag")).toString(), QStringLiteral("T"));
  }
}

TEST(LogLineWriterTest, ALoneSurrogateInTheCutOffPartStillEmptiesTheValue) {
  const QString message = QString(LogLineWriter::maxLineBytes, QLatin1Char('a')) + QChar(0xD800);
  EXPECT_EQ(LogLineWriter::line(u"info", u"T", message, 5, {}),
            R"({"level":"info","tag":"T","message":"","timestamp":5})"
            "\n");
}

}  // namespace
