// The support bundle written to the desktop of the test's HOME, packed in process.
#include "diagnostics/SupportBundle.h"

#include "core/DiagnosticContextService.h"
#include "diagnostics/ZipArchive.h"
#include "platform/Paths.h"
#include "support/AwaitCompletion.h"
#include "support/FullDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

class SupportBundleTest : public ::testing::Test {
 protected:
  static SupportBundle::Environment environment() {
    return SupportBundle::Environment{
        .context = DiagnosticContextService::shared(),
        .apiBaseURLSet = [] { return false; },
        .deviceIdSet = [] { return true; },
        .userUnionIdSet = [] { return false; },
        .screenRecordingGranted = [] { return false; },
        .accessibilityGranted = [] { return true; },
        .logFolder = Paths::home() + QStringLiteral("/logs"),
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
    QByteArray bytes;
    ZipArchive::stream(archive, member, 1 << 20, std::chrono::seconds(10),
                       [&bytes](const QByteArray& chunk) {
                         bytes += chunk;
                         return true;
                       });
    return bytes;
  }

  static QStringList members(const QString& archive) {
    QStringList names;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
      names << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    zip_discard(zip);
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
  write(Paths::home() + QStringLiteral("/logs/diagnostics/recent-incidents.json"),
        R"([{"code":"network_error","message":"请求失败 https://h.velto.test/x?token=inc-seeded",)"
        R"("dimensions":{"reason":"Authorization: Basic inc-basic-seeded","token":9071,)"
        R"("deviceToken":{"value":"inc-nested-seeded"},"device_token":["inc-list-seeded"],)"
        R"("note":"password=\"hunter two three\"","exit_code":2}}])");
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
  EXPECT_TRUE(log.contains("Authorization: ***"));
  // The copied incidents are masked too, and keep their shape.
  const QByteArray incidents = unzipped(outcome->path, "recent-incidents.json");
  for (const char* secret : {"inc-seeded", "inc-basic-seeded", "9071", "inc-nested-seeded",
                             "inc-list-seeded", "two three"})
    EXPECT_FALSE(incidents.contains(secret)) << secret;
  const QJsonObject incident = QJsonDocument::fromJson(incidents).array().at(0).toObject();
  EXPECT_EQ(incident.value("code"), "network_error");
  // Members named like credentials go whole, whatever their values are; the others stay.
  const QJsonObject dimensions = incident.value("dimensions").toObject();
  for (const char* name : {"token", "deviceToken", "device_token"})
    EXPECT_EQ(dimensions.value(QLatin1String(name)), "***") << name;
  EXPECT_EQ(dimensions.value("exit_code"), 2);
  EXPECT_EQ(dimensions.value("note"), "password=\"***\"");
  EXPECT_EQ(incident.value("message"), "请求失败 https://h.velto.test/x?token=***");
  // Only this user may read the archive.
  EXPECT_EQ(QFileInfo(outcome->path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFileDevice::Permissions());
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

TEST_F(SupportBundleTest, EveryCredentialShapeIsMaskedAndOrdinaryTextIsKept) {
  const struct {
    const char* line;
    const char* masked;
  } cases[] = {
      {"Authorization: Bearer abc.def", "Authorization: ***"},
      {"authorization=Basic dXNlcjpwYXNz&x=1", "authorization=***&x=1"},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
      {"X-Device-Token: dt-1", "X-Device-Token: ***"},
      {"X-Api-Key: ak-1", "X-Api-Key: ***"},
      {"url?token=t1&device_token=t2&velto_token=t3",
       "url?token=***&device_token=***&velto_token=***"},
      {"refresh_token=r1", "refresh_token=***"},
      {R"({"access_token":"a1","refresh_token": "r2"})",
       R"({"access_token":"***","refresh_token": "***"})"},
      {R"({"deviceToken":"d1","key": "k1"})", R"({"deviceToken":"***","key": "***"})"},
      {R"(detail: {\"token\":\"esc1\"})", R"(detail: {\"token\":\"***\"})"},
      {"token: tk1", "token: ***"},
      {R"({"password": "hunter two three"})", R"({"password": "***"})"},
      {"secret='a b c' rest", "secret='***' rest"},
      {"Cookie: sid=c1; theme=dark", "Cookie: ***"},
      {"password=p1 secret=s1 passwd=p2", "password=*** secret=*** passwd=***"},
      {"ticket=tk2&code=123456", "ticket=***&code=***"},
      {"session_id: sess1", "session_id: ***"},
      {"plain_key=pk1", "plain_key=***"},
      {"key sk-abcdef123456 here", "key sk-*** here"},
      {"键 tq_dEm0_demo_only_not_a_real_key 已复制", "键 tq_*** 已复制"},
      {"请求失败: 连接被拒绝 (127.0.0.1:8443)", "请求失败: 连接被拒绝 (127.0.0.1:8443)"},
      {"keyboard layout us", "keyboard layout us"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SupportBundle::redactLine(QString::fromUtf8(c.line)), QString::fromUtf8(c.masked))
        << c.line;
}

// A bundle that cannot be written whole (the disk is full) leaves the old file as it was and
// no half-written archive beside it.
TEST_F(SupportBundleTest, AFailedWriteLeavesTheOldFileByteIdentical) {
  QString whyNot;
  const std::unique_ptr<FullDisk> disk = FullDisk::make(FullDisk::Kind::fileSizeLimit, &whyNot);
  ASSERT_TRUE(disk) << whyNot.toStdString();
  const QString destination = disk->folder() + QStringLiteral("/diag.zip");
  write(destination, "the old archive");
  write(Paths::home() + QStringLiteral("/logs/app.log"),
        QJsonDocument(QJsonObject{{"timestamp", double(QDateTime::currentSecsSinceEpoch())},
                                  {"message", QString(8000, u'x')}})
            .toJson(QJsonDocument::Compact));
  SupportBundle bundle(environment());
  disk->fill(64);
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.makeBundle(destination, done); }, std::chrono::seconds(20));
  disk->drain();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error, QStringLiteral("诊断包生成失败（") + disk->reason() +
                                QStringLiteral("），原文件未修改"));
  QFile old(destination);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "the old archive");
  EXPECT_EQ(QDir(disk->folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"diag.zip"}));
}

}  // namespace
