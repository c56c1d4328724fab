// The incident log in the test's HOME, with the shared logger read back.
#include "diagnostics/IncidentRecorder.h"

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "platform/Clock.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Severity = IncidentRecorder::Severity;

// Every test starts without an incident file: the tests of one process share its state folder.
class IncidentRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { QFile::remove(file); }

  IncidentRecorder makeRecorder() {
    return IncidentRecorder(file, DiagnosticContextService::shared(), AppLogger::shared(), clock);
  }
  QJsonArray stored() const {
    QFile stored(file);
    return stored.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(stored.readAll()).array()
                                            : QJsonArray();
  }
  void store(const QJsonArray& events) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(events).toJson());
  }

  QString file = IncidentRecorder::defaultFile();
  ManualClock clock{1'800'000'000'900};
};

TEST_F(IncidentRecorderTest, KeepsTheNewestHundredInTheFile) {
  IncidentRecorder recorder = makeRecorder();
  for (int i = 0; i < 101; ++i)
    recorder.record(QStringLiteral("e%1").arg(i), Severity::info, QStringLiteral("update"),
                    QStringLiteral("c"), QStringLiteral("m"));
  const QJsonArray events = stored();
  ASSERT_EQ(events.size(), 100);
  EXPECT_EQ(events.first()[QStringLiteral("event_name")].toString(), QStringLiteral("e1"));
  EXPECT_EQ(events.last()[QStringLiteral("event_name")].toString(), QStringLiteral("e100"));
  // The fraction of a second is cut; an absent diag id has no key at all.
  const QJsonObject last = events.last().toObject();
  EXPECT_EQ(last[QStringLiteral("occurred_at")].toInteger(), 1'800'000'000);
  EXPECT_FALSE(last.contains(QStringLiteral("diag_id")));
  EXPECT_EQ(last[QStringLiteral("app_session_id")].toString(),
            DiagnosticContextService::shared().appSessionId());
  EXPECT_EQ(recorder.recent(2).size(), 2);
  EXPECT_EQ(recorder.recent(2).last().eventName, QStringLiteral("e100"));

  // A new recorder loads them back, a longer list whole until the next record trims it.
  QJsonArray longer = events;
  for (int i = 0; i < 20; ++i) longer.append(events.first());
  store(longer);
  IncidentRecorder reloaded = makeRecorder();
  EXPECT_EQ(reloaded.recent(1000).size(), 120);
  reloaded.record(QStringLiteral("next"), Severity::warn, QStringLiteral("app"), {}, {});
  EXPECT_EQ(stored().size(), 100);
}

TEST_F(IncidentRecorderTest, TheLaunchsIncidentsComeFirstAtTheirOwnMoments) {
  ManualClock launchClock{1'800'000'000'000};
  LaunchIncidents launch(launchClock);
  launch.record(QStringLiteral("app_launched"), LaunchIncidents::Severity::info,
                QStringLiteral("app"), QStringLiteral("launch"), QStringLiteral("应用启动"),
                {{QStringLiteral("version"), QStringLiteral("1.0.0")}});
  launchClock.advanceMSecs(5000);
  launch.record(QStringLiteral("login_failed"), LaunchIncidents::Severity::error,
                QStringLiteral("account"), QStringLiteral("code"), QStringLiteral("验证码错误"));

  // The signed-in program makes its log later and binds it before recording anything.
  IncidentRecorder recorder = makeRecorder();
  launch.bind(std::shared_ptr<LaunchIncidents::Log>(std::shared_ptr<void>(), &recorder));
  recorder.record(QStringLiteral("permission_check"), Severity::info, QStringLiteral("app"),
                  QStringLiteral("c"), QStringLiteral("m"));
  const QList<IncidentRecorder::Event> events = recorder.recent(3);
  ASSERT_EQ(events.size(), 3);
  EXPECT_EQ(events[0].eventName, QStringLiteral("app_launched"));
  EXPECT_EQ(events[0].occurredAt, 1'800'000'000);
  EXPECT_EQ(events[0].dimensions.value(QStringLiteral("version")), QStringLiteral("1.0.0"));
  EXPECT_EQ(events[0].launchId, DiagnosticContextService::shared().launchId());
  EXPECT_EQ(events[1].eventName, QStringLiteral("login_failed"));
  EXPECT_EQ(events[1].severity, Severity::error);
  EXPECT_EQ(events[1].occurredAt, 1'800'000'005);
  EXPECT_EQ(events[2].occurredAt, 1'800'000'000);  // the recorder's own clock
  EXPECT_EQ(stored().size(), 3);
  launch.bind(nullptr);
}

TEST_F(IncidentRecorderTest, AnUnreadableRecordDropsTheWholeFile) {
  const QJsonObject good{{"event_name", "a"}, {"severity", "info"},         {"occurred_at", 1},
                         {"launch_id", "l"},  {"component", "c"},           {"code", "x"},
                         {"message", "m"},    {"dimensions", QJsonObject{}}};
  QJsonObject noCode = good;
  noCode.remove(QStringLiteral("code"));
  QJsonObject badSeverity = good;
  badSeverity[QStringLiteral("severity")] = QStringLiteral("fatal");
  for (const QJsonObject& bad : {noCode, badSeverity}) {
    store({good, bad});
    EXPECT_TRUE(makeRecorder().recent(10).isEmpty());
  }
  store({good});
  EXPECT_EQ(makeRecorder().recent(10).size(), 1);
}

TEST_F(IncidentRecorderTest, OnlyErrorAndCriticalIncidentsAreLogged) {
  const LogCapture capture;
  IncidentRecorder recorder = makeRecorder();
  recorder.record(QStringLiteral("permission_denied"), Severity::warn,
                  QStringLiteral("permissions"), QStringLiteral("x"), QStringLiteral("m"));
  recorder.record(QStringLiteral("update_download_failed"), Severity::error,
                  QStringLiteral("update"), QStringLiteral("download_failed"),
                  QStringLiteral("下载失败"),
                  {{QStringLiteral("launch_id"), QStringLiteral("from-dimension")},
                   {QStringLiteral("url_host"), QStringLiteral("example.com")}});
  const QList<LogCapture::Line> lines = capture.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].tag, QStringLiteral("Incident[update]"));
  EXPECT_EQ(lines[0].level, QStringLiteral("error"));
  EXPECT_EQ(lines[0].message, QStringLiteral("update_download_failed: 下载失败"));
  const QJsonObject extra = lines[0].json[QStringLiteral("extra")].toObject();
  EXPECT_EQ(extra[QStringLiteral("launch_id")].toString(),
            DiagnosticContextService::shared().launchId());
  EXPECT_EQ(extra[QStringLiteral("url_host")].toString(), QStringLiteral("example.com"));
  // The file keeps the dimension's own value.
  EXPECT_EQ(stored().last()[QStringLiteral("dimensions")][QStringLiteral("launch_id")].toString(),
            QStringLiteral("from-dimension"));
}

}  // namespace
