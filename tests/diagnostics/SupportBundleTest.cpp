// The support bundle written to the desktop of the test's HOME and packed by the system's zip.
#include "diagnostics/SupportBundle.h"

#include "core/DiagnosticContextService.h"
#include "platform/Paths.h"
#include "support/AwaitCompletion.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class SupportBundleTest : public ::testing::Test {
 protected:
  SupportBundle::Environment environment(const QString& zip = QStringLiteral("/usr/bin/zip")) {
    return SupportBundle::Environment{
        .context = DiagnosticContextService::shared(),
        .apiBaseURLSet = [] { return false; },
        .deviceIdSet = [] { return true; },
        .userUnionIdSet = [] { return false; },
        .screenRecordingGranted = [] { return false; },
        .accessibilityGranted = [] { return true; },
        .logFolder = Paths::home() + QStringLiteral("/logs"),
        .zipProgram = zip,
        .desktopFolder = [] { return Paths::home() + QStringLiteral("/Desktop"); },
    };
  }

  static void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  static QByteArray unzipped(const QString& archive, const QString& member) {
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), archive, member});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
  }

  static QStringList members(const QString& archive) {
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished();
    QStringList names =
        QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
  }
};

TEST_F(SupportBundleTest, AnExportHoldsTheMembersTheLastHalfHourAndNoSecret) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const auto line = [](qint64 time, const char* message) {
    return QJsonDocument(QJsonObject{{"timestamp", double(time)}, {"message", message}})
        .toJson(QJsonDocument::Compact);
  };
  write(Paths::home() + QStringLiteral("/logs/app.log"),
        "stray head\n" + line(now - 4000, "old") + "\nold continuation\n" +
            line(now - 60,
                 "Authorization: Bearer sk-seeded-secret X-Device-Token: dt-seeded "
                 "url?access_token=at-seeded&token=tk-seeded") +
            "\nrecent continuation\n");
  write(Paths::home() + QStringLiteral("/logs/diagnostics/recent-incidents.json"), "[]");
  SupportBundle bundle(environment());
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.exportBundle(done); }, std::chrono::seconds(20));
  ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error.toStdString() : "timeout");
  EXPECT_TRUE(outcome->path.startsWith(Paths::home() + QStringLiteral("/Desktop/velto-diag-")));
  EXPECT_EQ(QFileInfo(outcome->path).fileName().count(u'.'), 1);
  // Log excerpts on the Desktop: the bundle is the user's alone.
  EXPECT_EQ(QFile::permissions(outcome->path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_EQ(members(outcome->path),
            QStringList({"app.log", "manifest.json", "permissions-state.json",
                         "recent-incidents.json", "sanitized-config.json"}));
  const QString log = QString::fromUtf8(unzipped(outcome->path, "app.log"));
  const QStringList lines = log.split(u'\n');
  ASSERT_EQ(lines.size(), 3) << log.toStdString();
  EXPECT_EQ(lines[1], "recent continuation");
  EXPECT_EQ(lines[2], "");
  for (const char* secret : {"sk-seeded", "dt-seeded", "at-seeded", "tk-seeded"})
    EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
  EXPECT_TRUE(log.contains("Bearer ***"));
  const QJsonObject config =
      QJsonDocument::fromJson(unzipped(outcome->path, "sanitized-config.json")).object();
  EXPECT_EQ(config, (QJsonObject{{"api_base_url_set", false},
                                 {"device_id_set", true},
                                 {"user_union_id_set", false}}));
  const QJsonObject permissions =
      QJsonDocument::fromJson(unzipped(outcome->path, "permissions-state.json")).object();
  EXPECT_EQ(permissions,
            (QJsonObject{{"screen_recording", "denied"}, {"accessibility", "granted"}}));
  EXPECT_EQ(QJsonDocument::fromJson(unzipped(outcome->path, "manifest.json")).object().size(), 11);
}

TEST_F(SupportBundleTest, AZipExitOf12LeavesTheOldFileByteIdentical) {
  const QString tool = Paths::home() + QStringLiteral("/zip12");
  write(tool, "#!/bin/sh\nexit 12\n");
  QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
  const QString destination = Paths::home() + QStringLiteral("/out/diag.zip");
  write(destination, "the old archive");
  SupportBundle bundle(environment(tool));
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.makeBundle(destination, done); }, std::chrono::seconds(20));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error, QStringLiteral("诊断包生成失败（zip 退出码 12），原文件未修改"));
  QFile old(destination);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "the old archive");
  EXPECT_EQ(QDir(Paths::home() + QStringLiteral("/out"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"diag.zip"}));
}

}  // namespace
