#include "core/LogLineWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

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

}  // namespace
