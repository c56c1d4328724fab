// The digest of a system crash report, on hand-made reports.
#include "diagnostics/CrashReportDigest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QByteArray reportOf(const QJsonObject& header, const QJsonObject& body) {
  return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
         QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QJsonObject frame(int imageIndex, const QJsonValue& symbol = {}, int location = -1,
                  int offset = 0) {
  QJsonObject object{{QStringLiteral("imageIndex"), imageIndex},
                     {QStringLiteral("imageOffset"), offset}};
  if (symbol.isString()) object.insert(QStringLiteral("symbol"), symbol);
  if (location >= 0) object.insert(QStringLiteral("symbolLocation"), location);
  return object;
}

QJsonArray framesOf(int count) {
  QJsonArray frames;
  for (int i = 0; i < count; ++i) frames.append(frame(i % 2, QStringLiteral("f%1").arg(i), i));
  return frames;
}

const QJsonArray kImages = {
    QJsonObject{{QStringLiteral("name"), QStringLiteral("Velto")},
                {QStringLiteral("uuid"), QStringLiteral("U-1")},
                {QStringLiteral("base"), 4294967296LL},
                {QStringLiteral("arch"), QStringLiteral("x86_64")},
                {QStringLiteral("path"), QStringLiteral("/Users/someone/Velto.app")}},
    QJsonObject{{QStringLiteral("name"), QStringLiteral("libsystem")}},
};

const QJsonObject kHeader{{QStringLiteral("incident_id"), QStringLiteral("I-1")},
                          {QStringLiteral("app_version"), QStringLiteral("2.3.0")},
                          {QStringLiteral("os_version"), QStringLiteral("macOS 14.2")},
                          {QStringLiteral("bundleID"), QStringLiteral("com.velto")},
                          {QStringLiteral("timestamp"), QStringLiteral("2026-12-01 10:00")}};

TEST(CrashReportDigestTest, ReportsThatCannotBeSplitInTwoObjectsGiveNone) {
  const QByteArray header = QJsonDocument(kHeader).toJson(QJsonDocument::Compact);
  for (const QByteArray& report :
       {header, QByteArray("not json\n{}"), header + "\n", header + "\n[1,2]", header + "\n{"})
    EXPECT_FALSE(CrashReportDigest::digest(report)) << report.constData();
}

TEST(CrashReportDigestTest, TheCrashingThreadsFramesAndOnlyTheImagesTheyName) {
  const QJsonObject body{
      {QStringLiteral("exception"),
       QJsonObject{{QStringLiteral("type"), QStringLiteral("EXC_BAD_ACCESS")},
                   {QStringLiteral("signal"), QStringLiteral("SIGSEGV")},
                   {QStringLiteral("codes"), QStringLiteral("0x1")}}},
      {QStringLiteral("termination"),
       QJsonObject{{QStringLiteral("namespace"), QStringLiteral("SIGNAL")},
                   {QStringLiteral("indicator"), QStringLiteral("Segmentation fault: 11")}}},
      {QStringLiteral("faultingThread"), 1},
      {QStringLiteral("modelCode"), QStringLiteral("Mac14,2")},
      {QStringLiteral("cpuType"), QStringLiteral("X86-64")},
      {QStringLiteral("threads"),
       QJsonArray{QJsonObject{{QStringLiteral("frames"), framesOf(3)}},
                  QJsonObject{{QStringLiteral("queue"), QStringLiteral("main")},
                              {QStringLiteral("frames"),
                               QJsonArray{frame(1, QStringLiteral("objc_msgSend"), 12), frame(0),
                                          frame(-1), frame(7, QStringLiteral("x")),
                                          frame(1, QStringLiteral("fifth"), 1)}}},
                  QJsonObject{}}},
      {QStringLiteral("usedImages"), kImages},
  };
  const auto digest = CrashReportDigest::digest(reportOf(kHeader, body));
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->incidentId, QStringLiteral("I-1"));
  EXPECT_EQ(digest->appVersion, QStringLiteral("2.3.0"));
  EXPECT_EQ(digest->reason, QStringLiteral("SIGNAL Segmentation fault: 11"));
  EXPECT_EQ(digest->topFrames,
            QStringLiteral("libsystem  objc_msgSend + 12 < Velto  +0 < ?  +0 < ?  x + 0"));
  EXPECT_EQ(digest->text,
            QStringLiteral("=== macOS .ips crash digest ===\n"
                           "incident=I-1 time=2026-12-01 10:00\n"
                           "app=2.3.0 bundle=com.velto os=macOS 14.2 model=Mac14,2 cpu=X86-64\n"
                           "exception=EXC_BAD_ACCESS signal=SIGSEGV codes=0x1\n"
                           "reason=SIGNAL Segmentation fault: 11\n"
                           "thread 1 (crashed) queue=main\n"
                           "  0  libsystem  objc_msgSend + 12\n"
                           "  1  Velto  +0\n"
                           "  2  ?  +0\n"
                           "  3  ?  x + 0\n"
                           "  4  libsystem  fifth + 1\n"
                           "images (符号化用；path 已按脱敏白名单剔除):\n"
                           "  Velto  U-1  base=0x100000000  x86_64\n"
                           "  libsystem  ?  base=0x0  ?\n"
                           "（另有 2 条线程未收录：只上报崩溃线程，其余对定位无用且会撑爆载荷）"));
  EXPECT_FALSE(digest->text.contains(QStringLiteral("/Users/")));
}

TEST(CrashReportDigestTest, MissingAndOddKeysDegrade) {
  struct Case {
    const char* name;
    QJsonObject header;
    QJsonObject body;
    QString appVersion;
    QString reason;
    QStringList textHas;
    QString topFrames;
  };
  const QJsonObject buildOnly{{QStringLiteral("app_version"), 3},
                              {QStringLiteral("build_version"), QStringLiteral("77")}};
  const QJsonObject oneThread{{QStringLiteral("threads"),
                               QJsonArray{QJsonObject{{QStringLiteral("frames"), framesOf(1)}}}}};
  const QJsonObject emptyTermination{
      {QStringLiteral("termination"), QJsonObject{{QStringLiteral("reason"), QString()}}},
      {QStringLiteral("asi"),
       QJsonObject{{QStringLiteral("a"), QJsonArray{QStringLiteral("one")}},
                   {QStringLiteral("b"), QJsonArray{QStringLiteral("two")}}}}};
  const QJsonObject outOfRange{
      {QStringLiteral("faultingThread"), 2},
      {QStringLiteral("threads"), QJsonArray{QJsonObject{}, QJsonObject{}}}};
  const QJsonObject many{{QStringLiteral("threads"),
                          QJsonArray{QJsonObject{{QStringLiteral("frames"), framesOf(46)}}}},
                         {QStringLiteral("usedImages"), kImages}};
  const QJsonObject exactly45{{QStringLiteral("threads"),
                               QJsonArray{QJsonObject{{QStringLiteral("frames"), framesOf(45)}}}}};
  const Case cases[] = {
      {"build version stands in",
       buildOnly,
       {},
       QStringLiteral("77"),
       {},
       {QStringLiteral("exception= signal= codes=")},
       {}},
      {"one thread, one frame, no line 11",
       {},
       oneThread,
       {},
       {},
       {QStringLiteral("thread 0 (crashed)\n  0  ?  f0 + 0")},
       QStringLiteral("?  f0 + 0")},
      {"empty termination falls back to asi",
       {},
       emptyTermination,
       {},
       QStringLiteral("one | two"),
       {QStringLiteral("reason=one | two")},
       {}},
      {"no crashing thread",
       {},
       outOfRange,
       {},
       {},
       {QStringLiteral("(报告里没有崩溃线程，faultingThread=2 threads=2)"),
        QStringLiteral("（另有 1 条线程未收录")},
       {}},
      {"46 frames",
       {},
       many,
       {},
       {},
       {QStringLiteral(" 44  Velto  f44 + 44"), QStringLiteral("... 另有 1 帧未收录（上限 45）")},
       QStringLiteral("Velto  f0 + 0 < libsystem  f1 + 1 < Velto  f2 + 2 < libsystem  f3 + 3")},
  };
  for (const Case& test : cases) {
    const auto digest = CrashReportDigest::digest(reportOf(test.header, test.body));
    ASSERT_TRUE(digest) << test.name;
    EXPECT_EQ(digest->appVersion, test.appVersion) << test.name;
    EXPECT_EQ(digest->reason, test.reason) << test.name;
    EXPECT_EQ(digest->topFrames, test.topFrames) << test.name;
    for (const QString& part : test.textHas)
      EXPECT_TRUE(digest->text.contains(part)) << test.name << "\n" << digest->text.toStdString();
  }
  const auto full = CrashReportDigest::digest(reportOf({}, exactly45));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->text.contains(QStringLiteral("帧未收录")));
  EXPECT_FALSE(full->text.contains(QStringLiteral("条线程未收录")));
  const auto noThread = CrashReportDigest::digest(reportOf({}, outOfRange));
  EXPECT_FALSE(noThread->text.contains(QStringLiteral("images")));
}

TEST(CrashReportDigestTest, TheTextIsCutAtTwelveThousandCharacters) {
  // The reason line sits between the fixed header lines and the line of the missing thread.
  const QString empty = CrashReportDigest::digest(reportOf({}, {}))->text;
  const qsizetype split = empty.indexOf(QStringLiteral("\n(报告"));
  const QString head = empty.left(split) + QStringLiteral("\nreason=");
  const QString tail = empty.mid(split);
  const auto reasonOf = [](qsizetype characters) { return QString(characters, QChar(0x4E2D)); };
  const auto digestWithReasonOf = [&](qsizetype characters) {
    const QJsonObject body{{QStringLiteral("termination"),
                            QJsonObject{{QStringLiteral("reason"), reasonOf(characters)}}}};
    return CrashReportDigest::digest(reportOf({}, body))->text;
  };
  const qsizetype fits = CrashReportDigest::maxTextCharacters - head.size() - tail.size();
  EXPECT_EQ(digestWithReasonOf(fits), head + reasonOf(fits) + tail);
  EXPECT_EQ(digestWithReasonOf(fits + 1),
            (head + reasonOf(fits + 1) + tail).left(CrashReportDigest::maxTextCharacters) +
                QStringLiteral("\n…（摘要超 12000 字已截断）"));
}

// A report of about 2 MB (its speed is measured by bench_crash_report_digest).
TEST(CrashReportDigestTest, DigestsATwoMegabyteReport) {
  QJsonArray threads;
  for (int i = 0; i < 90; ++i)
    threads.append(QJsonObject{{QStringLiteral("frames"), framesOf(120)}});
  const QByteArray report = reportOf(
      kHeader, {{QStringLiteral("threads"), threads}, {QStringLiteral("usedImages"), kImages}});
  ASSERT_GT(report.size(), 2'000'000);
  const auto digest = CrashReportDigest::digest(report);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->text.count(QLatin1Char('\n')), 4 + 1 + 45 + 1 + 1 + 2 + 1 - 1);
  EXPECT_TRUE(digest->text.contains(QStringLiteral("（另有 89 条线程未收录")));
}

}  // namespace
