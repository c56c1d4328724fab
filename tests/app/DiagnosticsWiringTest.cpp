// The shell's diagnostics hooks on the app's services against the fake service: the crash logs
// of earlier launches and the system's crash reports at the next start, and the milestones in
// the app log.
#include "AppServicesTestBed.h"

#include "api/ServerlessAPIClient.h"
#include "app/ShellPorts.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Shell.h"
#include "core/CrashCapture.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace {

void writeEarlierCrashLog(const QString& name, const QByteArray& bytes, qint64 ageSeconds = 60) {
  QFile file(CrashCapture::crashesDirectory() + QLatin1Char('/') + name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                   QFileDevice::FileModificationTime);
}

QStringList crashFolderFiles() {
  return QDir(CrashCapture::crashesDirectory()).entryList(QDir::Files, QDir::Name);
}

using DiagnosticsWiringTest = AppServicesTestBed;

TEST_F(DiagnosticsWiringTest, SignedInTheEarlierCrashLogIsReportedAndRemovedOnlyOnceDelivered) {
  const QByteArray record = "\n=== NATIVE SIGNAL CRASH ===\nsignal=11\n0 Velto 0x1\n";
  struct Case {
    FakeReply answer;
    bool kept;
  };
  const Case cases[] = {{FakeReply::raw(500, {}), true}, {FakeReply::raw(200, "{}"), false}};
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-d"));
  AppServices& app = makeServices();
  Wiring::wireDiagnostics(app);
  writeEarlierCrashLog(QStringLiteral("crash-earlier.log"), record);
  qsizetype reports = 0;
  for (const Case& test : cases) {
    fake.onAction(QStringLiteral("error_report"), test.answer);
    app.shellPorts().diagnostics->installCrashCapture();
    ASSERT_TRUE(fake.waitForAction(QStringLiteral("error_report"), ++reports));
    const RecordedRequest sent = fake.requestsFor(QStringLiteral("error_report")).last();
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.size(), 12);
    EXPECT_EQ(body[QStringLiteral("error_type")].toString(), QStringLiteral("crash"));
    EXPECT_EQ(body[QStringLiteral("stack_trace")].toString(), QString::fromUtf8(record));
    EXPECT_EQ(body[QStringLiteral("extra")][QStringLiteral("crash_file")].toString(),
              QStringLiteral("crash-earlier.log"));
    EXPECT_EQ(sent.header("Authorization"), "Bearer token-d");
    EXPECT_TRUE(waitUntil([&] {
      return crashFolderFiles().contains(QStringLiteral("crash-earlier.log")) == test.kept;
    }));
    // No earlier log is this launch's: a launch that does not crash leaves none.
    EXPECT_FALSE(crashFolderFiles().contains(
        QStringLiteral("crash-") + app.diagnostics().launchId() + QStringLiteral(".log")));
  }
}

// A launch that crashed at the login window left its log; the next launch starts signed out and
// sends it as soon as the user signs in, not one launch later.
TEST_F(DiagnosticsWiringTest, AnEarlierCrashLogIsSentWhenASignInCompletesInTheLaunch) {
  AppServices& app = makeServices();
  Wiring::wireDiagnostics(app);
  writeEarlierCrashLog(QStringLiteral("crash-login.log"), "\n=== NATIVE SIGNAL CRASH ===\n");
  fake.onAction(QStringLiteral("error_report"), FakeReply::raw(200, "{}"));
  app.shellPorts().diagnostics->installCrashCapture();
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("error_report")).isEmpty());

  app.keychain().save(QStringLiteral("token-s"), KeychainManager::deviceTokenKey);
  app.client().reloadTokenAndReplay();
  app.state().setIsAuthenticated(true);
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("error_report"), 1));
  const QJsonObject body =
      QJsonDocument::fromJson(fake.requestsFor(QStringLiteral("error_report")).last().body)
          .object();
  EXPECT_EQ(body[QStringLiteral("extra")][QStringLiteral("crash_file")].toString(),
            QStringLiteral("crash-login.log"));
  EXPECT_TRUE(
      waitUntil([] { return !crashFolderFiles().contains(QStringLiteral("crash-login.log")); }));
  EXPECT_EQ(fake.requestsFor(QStringLiteral("error_report")).size(), 1);
}

TEST_F(DiagnosticsWiringTest, SignedOutTwelveLogsPruneToTenAndNothingIsSent) {
  AppServices& app = makeServices();
  Wiring::wireDiagnostics(app);
  for (int i = 0; i < 12; ++i)
    writeEarlierCrashLog(QStringLiteral("crash-%1.log").arg(i, 2, 10, QLatin1Char('0')), "x",
                         1000 - i);
  const LogCapture capture(QStringLiteral("Startup"));
  app.shellPorts().diagnostics->markMilestone(QStringLiteral("startup_begin"));
  app.shellPorts().diagnostics->installCrashCapture();
  EXPECT_EQ(crashFolderFiles().size(), 10);
  EXPECT_FALSE(crashFolderFiles().contains(QStringLiteral("crash-00.log")));
  EXPECT_FALSE(crashFolderFiles().contains(QStringLiteral("crash-01.log")));
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("error_report")).isEmpty());
  EXPECT_EQ(capture.messages(), QStringList({"startup_begin"}));
}

// A system crash report through the app's bindings: read, sent, and its name in the ledger once
// delivered.
TEST_F(DiagnosticsWiringTest, ASystemCrashReportIsSentAndLedgeredOnceDelivered) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-d"));
  AppServices& app = makeServices();
  Wiring::wireDiagnostics(app);
  const QString reports = Paths::logDirectory() + QStringLiteral("/DiagnosticReports");
  ASSERT_TRUE(QDir().mkpath(reports));
  QFile report(reports + QStringLiteral("/Velto-1.ips"));
  ASSERT_TRUE(report.open(QIODevice::WriteOnly));
  report.write("not a report");
  report.close();
  fake.onAction(QStringLiteral("error_report"), FakeReply::raw(200, "{}"));
  app.shellPorts().diagnostics->installCrashCapture();
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("error_report"), 1));
  const QJsonObject body =
      QJsonDocument::fromJson(fake.requestsFor(QStringLiteral("error_report")).last().body)
          .object();
  EXPECT_EQ(body[QStringLiteral("message")].toString(), QStringLiteral("ips parse failed"));
  EXPECT_EQ(body[QStringLiteral("extra")][QStringLiteral("ips_bytes")].toString(),
            QStringLiteral("12"));
  QFile ledger(CrashCapture::crashesDirectory() + QStringLiteral("/ips-uploaded.json"));
  EXPECT_TRUE(waitUntil([&] {
    if (!ledger.open(QIODevice::ReadOnly)) return false;
    const QByteArray names = ledger.readAll();
    ledger.close();
    return names == R"(["Velto-1.ips"])";
  }));
}

TEST_F(DiagnosticsWiringTest, TheFirstMainWindowMarksItsMilestoneOnce) {
  AppServices& app = makeServices();
  Wiring::wireDiagnostics(app);
  const LogCapture capture(QStringLiteral("Startup"));
  QWidget first;
  QWidget second;
  Q_EMIT app.windows().windowCreated(&first);
  Q_EMIT app.windows().windowCreated(&second);
  EXPECT_EQ(capture.messages(), QStringList({"startup_main_window_shown"}));
}

}  // namespace
