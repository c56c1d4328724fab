// The scan of the system's crash reports: the selection as a table, the upload over recording
// operations (the files touched off the main thread), and the folder and ledger on real files of
// hand-made fixtures.
#include "diagnostics/SystemCrashReports.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

constexpr qint64 kNow = 1'800'000'000'000;
constexpr qint64 kDay = 86'400'000;
constexpr qint64 kUnreadable = std::numeric_limits<qint64>::min();

using Candidates = QList<SystemCrashReports::Candidate>;

TEST(SystemCrashReportsTest, SelectionTable) {
  struct Case {
    const char* name;
    Candidates candidates;
    QSet<QString> uploaded;
    SystemCrashReports::Selection expected;
  };
  Candidates seven;
  for (int i = 0; i < 7; ++i)
    seven.append({QStringLiteral("Velto-%1.ips").arg(i), kNow - kDay * 2 + i});
  const Case cases[] = {
      {"seven new: five newest first, two deferred",
       seven,
       {},
       {{"Velto-6.ips", "Velto-5.ips", "Velto-4.ips", "Velto-3.ips", "Velto-2.ips"}, 2, 0}},
      {"too old, unreadable date, exactly at the cutoff",
       {{"old.ips", kNow - 20 * kDay}, {"nodate.ips", kUnreadable}, {"edge.ips", kNow - 14 * kDay}},
       {},
       {{"edge.ips"}, 0, 2}},
      {"in the ledger: neither sent nor counted",
       {{"sent.ips", kNow}, {"sent-old.ips", kNow - 30 * kDay}, {"new.ips", kNow - 1}},
       {"sent.ips", "sent-old.ips"},
       {{"new.ips"}, 0, 0}},
      {"equal times keep their order",
       {{"a.ips", kNow}, {"b.ips", kNow}},
       {},
       {{"a.ips", "b.ips"}, 0, 0}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(SystemCrashReports::select(test.candidates, test.uploaded, kNow), test.expected)
        << test.name;
}

// What the upload did, and what its operations answer.
struct Recorder {
  struct Sent {
    QString message;
    QString stackTrace;
    QMap<QString, QString> extra;
  };
  Candidates candidates;
  QMap<QString, QByteArray> files;
  bool signedIn = true;
  QStringList ledger;
  QList<bool> answers;  // per send, in order; true when missing
  QList<Sent> sent;
  QStringList read;
  int ledgerWrites = 0;
  // Each operation as it ran, with "main" or "off" for the thread it ran on.
  QStringList steps;

  void step(const char* operation) {
    steps << QLatin1String(operation) + (QThread::currentThread() == qApp->thread()
                                             ? QStringLiteral(" main")
                                             : QStringLiteral(" off"));
  }

  SystemCrashReports::Operations operations() {
    return {
        .nowMSecs = [] { return kNow; },
        .list =
            [this] {
              step("list");
              return candidates;
            },
        .isSignedIn =
            [this] {
              step("signed in");
              return signedIn;
            },
        .read = [this](const QString& name) -> std::optional<QByteArray> {
          step("read");
          read.append(name);
          if (!files.contains(name)) return std::nullopt;
          return files.value(name);
        },
        .loadLedger =
            [this] {
              step("load ledger");
              return ledger;
            },
        .saveLedger =
            [this](const QStringList& names) {
              step("save ledger");
              ledger = names;
              ++ledgerWrites;
            },
        .send =
            [this](const QString& message, const QString& stackTrace,
                   const QMap<QString, QString>& extra, std::function<void(bool)> done) {
              step("send");
              sent.append({message, stackTrace, extra});
              done(answers.value(sent.size() - 1, true));
            },
    };
  }

  // Runs the upload to its end.
  bool upload() {
    QObject owner;
    bool done = false;
    SystemCrashReports::upload(&owner, operations(), [&done] { done = true; });
    return waitUntil([&done] { return done; });
  }
};

QByteArray fixtureReport(const QString& reason, const QString& topSymbol) {
  const QJsonObject header{{QStringLiteral("incident_id"), QStringLiteral("INC")},
                           {QStringLiteral("app_version"), QStringLiteral("1.2.3")},
                           {QStringLiteral("os_version"), QStringLiteral("macOS 14")}};
  const QJsonObject body{
      {QStringLiteral("exception"),
       QJsonObject{{QStringLiteral("type"), QStringLiteral("EXC_CRASH")},
                   {QStringLiteral("signal"), QStringLiteral("SIGABRT")}}},
      {QStringLiteral("termination"), QJsonObject{{QStringLiteral("reason"), reason}}},
      {QStringLiteral("threads"),
       QJsonArray{QJsonObject{{QStringLiteral("frames"),
                               QJsonArray{QJsonObject{{QStringLiteral("symbol"), topSymbol}}}}}}}};
  return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
         QJsonDocument(body).toJson(QJsonDocument::Compact);
}

TEST(SystemCrashReportsTest, SendsTheSelectedNewestFirstAndLedgersWhatWasDelivered) {
  Recorder recorder;
  for (int i = 0; i < 7; ++i) {
    const QString name = QStringLiteral("Velto-%1.ips").arg(i);
    recorder.candidates.append({name, kNow - kDay + i});
    recorder.files.insert(name, fixtureReport(i == 6 ? QString() : QString(500, QLatin1Char('r')),
                                              QString(500, QLatin1Char('s'))));
  }
  recorder.candidates.append({QStringLiteral("Velto-old.ips"), kNow - 20 * kDay});
  recorder.files.insert(QStringLiteral("Velto-5.ips"), QByteArray());      // read fails
  recorder.files.insert(QStringLiteral("Velto-4.ips"), QByteArray("no"));  // not a report
  recorder.answers = {true, false, true};

  ASSERT_TRUE(recorder.upload());
  ASSERT_EQ(recorder.sent.size(), 5);
  EXPECT_EQ(recorder.read, QStringList({"Velto-6.ips", "Velto-5.ips", "Velto-4.ips", "Velto-3.ips",
                                        "Velto-2.ips"}));
  const Recorder::Sent& digested = recorder.sent[0];
  EXPECT_EQ(digested.message, QStringLiteral("macOS crash report: EXC_CRASH SIGABRT"));
  EXPECT_TRUE(digested.stackTrace.startsWith(QStringLiteral("=== macOS .ips crash digest ===")));
  EXPECT_EQ(digested.extra,
            (QMap<QString, QString>{{"source", "ips"},
                                    {"ips_file", "Velto-6.ips"},
                                    {"incident_id", "INC"},
                                    {"exception_type", "EXC_CRASH"},
                                    {"signal", "SIGABRT"},
                                    {"crash_app_version", "1.2.3"},
                                    {"os_version", "macOS 14"},
                                    {"top_frames", "?  " + QString(297, QLatin1Char('s'))},
                                    {"ips_deferred", "2"},
                                    {"ips_too_old", "1"}}));
  EXPECT_EQ(recorder.sent[1].message, QStringLiteral("ips read failed"));
  EXPECT_EQ(recorder.sent[1].extra,
            (QMap<QString, QString>{
                {"source", "ips"}, {"ips_read_failed", "true"}, {"ips_file", "Velto-5.ips"}}));
  EXPECT_EQ(recorder.sent[2].message, QStringLiteral("ips parse failed"));
  EXPECT_EQ(recorder.sent[2].extra.value(QStringLiteral("ips_bytes")), QStringLiteral("2"));
  EXPECT_EQ(recorder.sent[3].extra.value(QStringLiteral("termination_reason")).size(), 300);
  // The second answer was a failure: its report stays a candidate.
  EXPECT_EQ(recorder.ledger,
            QStringList({"Velto-6.ips", "Velto-4.ips", "Velto-3.ips", "Velto-2.ips"}));
  EXPECT_EQ(recorder.ledgerWrites, 4);
}

TEST(SystemCrashReportsTest, SignedOutNothingIsReadSentOrWritten) {
  Recorder recorder;
  recorder.signedIn = false;
  recorder.candidates = {{QStringLiteral("Velto-1.ips"), kNow}};
  recorder.files.insert(QStringLiteral("Velto-1.ips"), fixtureReport({}, QStringLiteral("f")));
  ASSERT_TRUE(recorder.upload());
  EXPECT_TRUE(recorder.read.isEmpty());
  EXPECT_TRUE(recorder.sent.isEmpty());
  EXPECT_EQ(recorder.ledgerWrites, 0);
}

TEST(SystemCrashReportsTest, TheFilesAreTouchedOffTheMainThreadAndTheReportsSentOnIt) {
  Recorder recorder;
  for (const char* name : {"Velto-1.ips", "Velto-2.ips"}) {
    recorder.candidates.append({QLatin1String(name), kNow});
    recorder.files.insert(QLatin1String(name), fixtureReport({}, QStringLiteral("f")));
  }
  recorder.answers = {true, false};
  ASSERT_TRUE(recorder.upload());
  EXPECT_EQ(recorder.steps,
            QStringList({"list off", "load ledger off", "signed in main", "read off", "send main",
                         "save ledger off", "read off", "send main"}));
  EXPECT_EQ(recorder.ledger, QStringList({"Velto-1.ips"}));
}

TEST(SystemCrashReportsTest, FolderAndLedgerOnFiles) {
  QTemporaryDir folder;
  for (const char* name :
       {"Velto-2026-12-01.ips", "Velto-a.txt", "Other-1.ips", "Velto-b.ips.gz"}) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const Candidates found = SystemCrashReports::list(folder.path());
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].name, QStringLiteral("Velto-2026-12-01.ips"));
  EXPECT_TRUE(SystemCrashReports::list(folder.filePath(QStringLiteral("missing"))).isEmpty());

  const QString ledger = folder.filePath(QStringLiteral("ips-uploaded.json"));
  EXPECT_TRUE(SystemCrashReports::loadLedger(ledger).isEmpty());
  QStringList names;
  for (int i = 0; i < 201; ++i) names.append(QStringLiteral("Velto-%1.ips").arg(i));
  SystemCrashReports::saveLedger(ledger, names);
  const QStringList kept = SystemCrashReports::loadLedger(ledger);
  ASSERT_EQ(kept.size(), 200);
  EXPECT_EQ(kept.first(), QStringLiteral("Velto-1.ips"));
  EXPECT_EQ(kept.last(), QStringLiteral("Velto-200.ips"));
  QFile odd(ledger);
  ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
  odd.write(R"(["a", 2])");
  odd.close();
  EXPECT_TRUE(SystemCrashReports::loadLedger(ledger).isEmpty());
}

}  // namespace
