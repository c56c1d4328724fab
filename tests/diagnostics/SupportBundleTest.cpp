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
  write(Paths::home() + QStringLiteral("/logs/de-dirod.log"),
        QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss").toUtf8() + " 打开 " +
            Paths::home().toUtf8() +
            "/文档/a.txt 手机 13912345678 验证码：246810 /home/other/secret.txt\n");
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
            QStringList({"app.log", "de-dirod.log", "manifest.json", "permissions-state.json",
                         "recent-incidents.json", "sanitized-config.json"}));
  const QString log = QString::fromUtf8(unzipped(outcome->path, "app.log"));
  const QStringList lines = log.split(u'\n');
  ASSERT_EQ(lines.size(), 3) << log.toStdString();
  EXPECT_EQ(lines[1], "recent continuation");
  EXPECT_EQ(lines[2], "");
  for (const char* secret : {"sk-seeded", "dt-seeded", "at-seeded", "tk-seeded"})
    EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
  EXPECT_TRUE(log.contains("Authorization: ***"));
  // The agent's log: the user's own files under "~", no number, code or other user's file.
  const QString agent = QString::fromUtf8(unzipped(outcome->path, "de-dirod.log"));
  EXPECT_TRUE(agent.contains("打开 ~/文档/a.txt 手机 *** 验证码：***")) << agent.toStdString();
  for (const char* kept : {"13912345678", "246810", "/home/other", "secret.txt"})
    EXPECT_FALSE(agent.contains(QString::fromUtf8(kept))) << kept;
  EXPECT_FALSE(agent.contains(Paths::home()));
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
      {"password=p1 secret=s1 passwd=p2", "password=***"},
      {"ticket=tk2&code=123456", "ticket=***&code=***"},
      {"session_id: sess1", "session_id: ***"},
      {"plain_key=pk1", "plain_key=***"},
      {"key sk-abcdef123456 here", "key sk-*** here"},
      {"键 tq_dEm0_demo_only_not_a_real_key 已复制", "键 tq_*** 已复制"},
      // A quoted value runs to the unescaped quote of the kind that opened it.
      {R"({"password":"it's a secret phrase"})", R"({"password":"***"})"},
      {R"(token='say "hi" now' rest)", R"(token='***' rest)"},
      {R"({"password":"a\"b secret tail"})", R"({"password":"***"})"},
      {R"(detail: {\"token\":\"a\\\"b tail\"} ok)", R"(detail: {\"token\":\"***\"} ok)"},
      {R"(secret="never closed)", R"(secret="***)"},
      // Codes and secrets after a Chinese label, with or without a colon of either width.
      {"验证码 654321", "验证码 ***"},
      {"验证码：246810", "验证码：***"},
      {"短信验证码:135790，请查收", "短信验证码:***"},
      {"验证码654321", "验证码***"},
      {"密码=hunter2", "密码=***"},
      {"口令：芝麻开门 已使用", "口令：***"},
      {"令牌 abc.def.ghi", "令牌 ***"},
      {R"(密钥："a b c")", R"(密钥："***")"},
      {"验证码已发送，请查收", "验证码已发送，请查收"},
      {"密码错误，请重试", "密码错误，请重试"},
      {"令牌过期，重新登录", "令牌过期，重新登录"},
      // An unquoted value runs to the end of the line, or of the JSON text it sits in.
      {"密码=abc 123", "密码=***"},
      {"密码: qwe rty", "密码: ***"},
      {"password=correct horse battery staple", "password=***"},
      {R"({"t":1,"message":"密码: qwe rty","level":"info"})",
       R"({"t":1,"message":"密码: ***","level":"info"})"},
      {R"({"token":9071,"x":1})", R"({"token":***,"x":1})"},
      {R"(a\npassword=p1\nnext line)", R"(a\npassword=***\nnext line)"},
      // A label with 为/是, a colon of either width, other labels for a one-time code.
      {"您的验证码为：654321", "您的验证码为：***"},
      {"验证码是：445566", "验证码是：***"},
      {"验证码为: 135790", "验证码为: ***"},
      {"登录密码是 Abc@12345", "登录密码是 ***"},
      {"支付密码：135790", "支付密码：***"},
      {"口令 是 qwerty", "口令 是 ***"},
      {"口令 hello-world77", "口令 ***"},
      {"密钥：ABCD-1234-EFGH", "密钥：***"},
      {"令牌=xyzTOKEN99", "令牌=***"},
      {"我的密码是 hunter2", "我的密码是 ***"},
      {"text=我的密码是hunter2", "text=我的密码是***"},
      {"短信验证码是 123456", "短信验证码是 ***"},
      {"动态码 778899", "动态码 ***"},
      {"您的动态码 246802", "您的动态码 ***"},
      {"校验码：112233", "校验码：***"},
      {"短信校验码：112233", "短信校验码：***"},
      {"PIN码 8520", "PIN码 ***"},
      {"PIN: 8642", "PIN: ***"},
      {"otp=975310", "otp=***"},
      {"pwd=Secr3t!x", "pwd=***"},
      {R"(pwd='it\'s a b')", R"(pwd='***')"},
      // A label's closing quote of any kind before its colon, and full-width quotes.
      {R"("密码"："a b c")", R"("密码"："***")"},
      {"密码：“a b c”", "密码：“***”"},
      {"“密码”：“a b c”", "“密码”：“***”"},
      {"「密码」：「a b c」 已保存", "「密码」：「***」 已保存"},
      {R"({"密码":"a b c","x":1})", R"({"密码":"***","x":1})"},
      {"“password”：“a b c”", "“password”：“***”"},
      // Signatures, a JSON web token alone, a label written with a blank inside.
      {"X-Amz-Signature=abcdef0123456789&X-Amz-Date=1", "X-Amz-Signature=***&X-Amz-Date=1"},
      {"sig=abc123def", "sig=***"},
      {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.sflKxwRJSMeKKF2QT4fw done", "jwt *** done"},
      {"密 码：abc123", "密 码：***"},
      {"手机 １３９１２３４５６７８ 已绑定", "手机 *** 已绑定"},
      {"url=file%3A%2F%2F%2Fhome%2Fother%2Fa.txt&x=1", "url=file%3A%2F%2F%2Fhome%2F***&x=1"},
      // The user part of any URL.
      {"http_proxy=http://bob:hunter2pass@10.0.0.1:8080", "http_proxy=http://***@10.0.0.1:8080"},
      {"https://alice:ghp_abcdef123@github.example/x.git", "https://***@github.example/x.git"},
      {"打开 https://zhangsan:p4ssw0rd9@intranet.example/x 失败",
       "打开 https://***@intranet.example/x 失败"},
      {"https://h.velto.test/x?mail=a@b.example", "https://h.velto.test/x?mail=a@b.example"},
      // Ordinary values stay: an outcome's code, a label that tells of a code, long digit runs.
      {"exit_code=3 session restored", "exit_code=3 session restored"},
      {"statusCode: 404, http_code=200", "statusCode: 404, http_code=200"},
      {"验证码已发送", "验证码已发送"},
      {"密码错误", "密码错误"},
      {"验证码为空", "验证码为空"},
      {"订单号 13912345678000", "订单号 13912345678000"},
      {"金额 1391234567800 分", "金额 1391234567800 分"},
      {"mapping=on typing=1 bypass=0", "mapping=on typing=1 bypass=0"},
      // Mainland mobile numbers, and numbers that are none.
      {"手机 13912345678 已绑定", "手机 *** 已绑定"},
      {"手机号13712345678", "手机号***"},
      {"tel=+86 139-1234-5678;", "tel=***;"},
      {"elapsed 1739123456789 ms, id 213912345678, 版本 1.3.0 构建 20261229",
       "elapsed 1739123456789 ms, id 213912345678, 版本 1.3.0 构建 20261229"},
      {"request a13912345678ff done", "request a13912345678ff done"},
      // The user's own home reads "~"; every other home is masked with what lies below it.
      {"打开 /home/ming/文档/报告.docx 失败", "打开 ~/文档/报告.docx 失败"},
      {"cwd=/home/ming", "cwd=~"},
      {"读取 /home/other/secret.txt 失败", "读取 /home/*** 失败"},
      {"file:///home/alice/private/report.docx", "file:///home/***"},
      {R"({"path":"/home/bob/notes.txt"})", R"({"path":"/home/***"})"},
      {"/home/mingming/x", "/home/***"},
      {"/root/.ssh/id_ed25519", "/root/***"},
      {"/data/home/ming/x and /usr/share/fonts", "/data/home/ming/x and /usr/share/fonts"},
      {"请求失败: 连接被拒绝 (127.0.0.1:8443)", "请求失败: 连接被拒绝 (127.0.0.1:8443)"},
      {"keyboard layout us", "keyboard layout us"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SupportBundle::redactLine(QString::fromUtf8(c.line), QStringLiteral("/home/ming")),
              QString::fromUtf8(c.masked))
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
