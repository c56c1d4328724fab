// The support bundle written to the desktop of the test's HOME, packed in process.
#include "diagnostics/SupportBundle.h"

#include "core/DiagnosticContextService.h"
#include "diagnostics/ZipArchive.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"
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

#include <sys/inotify.h>
#include <unistd.h>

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

// The archive goes to a temporary beside its destination and is renamed into place. A crash
// in between leaves that temporary, with log excerpts in it, where the bundle was going (the
// private temporary folder for an upload): it has the app's one temporary form, which the next
// start's sweep knows.
TEST_F(SupportBundleTest, TheArchiveOnItsWayHasTheAppsOneTemporaryForm) {
  const QString folder = Paths::home() + QStringLiteral("/staging");
  ASSERT_TRUE(QDir().mkpath(folder));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE), 0);
  const QString destination = folder + QStringLiteral("/velto-diag-1.zip");
  SupportBundle bundle(environment());
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.makeBundle(destination, done); }, std::chrono::seconds(20));
  ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error.toStdString() : "timeout");

  QList<QByteArray> created;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) created << QByteArray(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_FALSE(created.isEmpty());
  for (const QByteArray& name : created) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(TemporaryName::matches(name)) << "a temporary the sweep would not know";
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("velto-diag-1.zip")});
}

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
            "/文档/a.txt 手机 13912345678 验证码：246810 /home/other/secret.txt\n"
            "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAAseeded\n"
            "c2VlZGVkLWtleS1ib2R5\n-----END OPENSSH PRIVATE KEY-----\n");
  write(Paths::home() + QStringLiteral("/logs/diagnostics/recent-incidents.json"),
        R"([{"code":"network_error","message":"请求失败 https://h.velto.test/x?token=inc-seeded",)"
        R"("dimensions":{"reason":"Authorization: Basic inc-basic-seeded","token":9071,)"
        R"("deviceToken":{"value":"inc-nested-seeded"},"device_token":["inc-list-seeded"],)"
        R"("note":"password=\"hunter two three\"","exit_code":2,)"
        R"("pin":"4321","sms_code":"135790","验证码":"246813","otp":975319,)"
        R"("JSESSIONID":"js-seeded","session_count":3,"key_size":2048},)"
        R"("app_session_id":"78a9c1d2-3b4e-4f50-8a6b-7c8d9e0f1a2b"}])");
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
  EXPECT_TRUE(agent.contains("-----BEGIN OPENSSH PRIVATE KEY-----\n***\n***\n-----END"))
      << agent.toStdString();
  for (const char* kept : {"13912345678", "246810", "/home/other", "secret.txt", "seeded"})
    EXPECT_FALSE(agent.contains(QString::fromUtf8(kept))) << kept;
  EXPECT_FALSE(agent.contains(Paths::home()));
  // The copied incidents are masked too, and keep their shape.
  const QByteArray incidents = unzipped(outcome->path, "recent-incidents.json");
  for (const char* secret :
       {"inc-seeded", "inc-basic-seeded", "9071", "inc-nested-seeded", "inc-list-seeded",
        "two three", "4321", "135790", "246813", "975319", "js-seeded"})
    EXPECT_FALSE(incidents.contains(secret)) << secret;
  const QJsonObject incident = QJsonDocument::fromJson(incidents).array().at(0).toObject();
  EXPECT_EQ(incident.value("code"), "network_error");
  // Members named like credentials go whole, whatever their values are; the others stay.
  const QJsonObject dimensions = incident.value("dimensions").toObject();
  for (const char* name : {"token", "deviceToken", "device_token"})
    EXPECT_EQ(dimensions.value(QLatin1String(name)), "***") << name;
  EXPECT_EQ(dimensions.value("exit_code"), 2);
  // A member a line would read as a labelled secret goes too; a count, a size and the app's own
  // session id stay.
  for (const char* name : {"pin", "sms_code", "验证码", "otp", "JSESSIONID"})
    EXPECT_EQ(dimensions.value(QString::fromUtf8(name)), "***") << name;
  EXPECT_EQ(dimensions.value("session_count"), 3);
  EXPECT_EQ(dimensions.value("key_size"), 2048);
  EXPECT_EQ(incident.value("app_session_id"), "78a9c1d2-3b4e-4f50-8a6b-7c8d9e0f1a2b");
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
      {"https://h.velto.test/x?mail=a@b.example", "https://h.velto.test/x?mail=***@b.example"},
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
      {"手机 138.0013.8000 已绑定", "手机 *** 已绑定"},
      {"tel=+86 139.1234.5678;", "tel=***;"},
      {"版本 1.2.3 日期 2026.01.01 圆周率 3.1415926 构建 139.1234.5678.1",
       "版本 1.2.3 日期 2026.01.01 圆周率 3.1415926 构建 139.1234.5678.1"},
      // The country code joined by a dot too; groups joined by a hyphen or dash of another kind.
      {"tel=+86.139.1234.5678;", "tel=***;"},
      {"手机 139–1234–5678 已绑定", "手机 *** 已绑定"},
      {"卡 6222‐0212‐3456‐7894 已绑定", "卡 *** 已绑定"},
      {"版本 1.2–1.3 共 139–142 页", "版本 1.2–1.3 共 139–142 页"},
      // Labelled shapes in ASCII and Chinese.
      {"短信验证码：778899，5分钟内有效", "短信验证码：***"},
      {"登录密码 Abc!2345", "登录密码 ***"},
      {R"({"pin":"4321"})", R"({"pin":"***"})"},
      {"ftp://u:p@host/x", "ftp://***@host/x"},
      {"session_key=SKv9abc", "session_key=***"},
      {"密码 correct horse battery", "密码 ***"},
      {"密码：a b c", "密码：***"},
      {"口令 hello world 77", "口令 ***"},
      {"动态码 778800", "动态码 ***"},
      {"短信码 9876", "短信码 ***"},
      {"PIN码：0000", "PIN码：***"},
      {"QQ邮箱授权码 abcdefghijklmnop", "QQ邮箱授权码 ***"},
      {"http://bob:hunter2@intranet.example/x", "http://***@intranet.example/x"},
      {"mysql://root:Root%402026@10.0.0.5:3306/db", "mysql://***@10.0.0.5:3306/db"},
      {"mysql://root:toor@127.0.0.1/db", "mysql://***@127.0.0.1/db"},
      {"postgres://u:p%40ss@db/x", "postgres://***@db/x"},
      {R"(api_key: "sk-live abc def")", R"(api_key: "***")"},
      {"WiFi密码：office@2026", "WiFi密码：***"},
      {"入会密码 8642", "入会密码 ***"},
      {"会议号 123 456 789 密码 2468", "会议号 123 456 789 密码 ***"},
      {"X-Auth-Token: tok_abc123", "X-Auth-Token: ***"},
      {"appsecret=wxSECRET123 corpid=ww01", "appsecret=***"},
      {"AppSecret：Zz9abc", "AppSecret：***"},
      {"?ticket=ST-12345-abc&service=x", "?ticket=***&service=x"},
      {"二维码 ticket: gQH47joAAAAA", "二维码 ticket: ***"},
      {"key=value_is_secret_k", "key=***"},
      {"token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc", "token=***"},
      {"session=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc", "session=***"},
      {"手机 138 0013 8000 / +86-139-1234-5678 / １３９１２３４５６７８", "手机 *** / *** / ***"},
      {"电话 +8613912345678", "电话 ***"},
      {"/home/bob/文档/合同.docx", "/home/***"},
      {"打开 %2Fhome%2Fbob%2F%E5%90%88%E5%90%8C.docx", "打开 %2Fhome%2F***"},
      {"动态密码 135246", "动态密码 ***"},
      {"初始密码为 Init@2026", "初始密码为 ***"},
      {"账号 zhangsan 密码 Zs#88888", "账号 zhangsan 密码 ***"},
      {"sms_code: 123456", "sms_code: ***"},
      {R"("Authorization":"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc")",
       R"("Authorization":"***")"},
      {R"({"Authorization":"Bearer abc.def"})", R"({"Authorization":"***"})"},
      {"密钥=AKIDxxxx SecretKey=yyyy", "密钥=***"},
      {"AccessKeySecret: zzz999", "AccessKeySecret: ***"},
      {"password : hunter2", "password : ***"},
      {"PASSWORD=Hunter2", "PASSWORD=***"},
      {"口令:abc；令牌：def", "口令:***"},
      {"验证码:１２３４５６", "验证码:***"},
      {"验证码是：654321", "验证码是：***"},
      {"PRIVATE KEY: MIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "PRIVATE KEY: ***"},
      {"set-cookie: token=abc; Path=/", "set-cookie: ***"},
      {"x-api-key: ak-123", "x-api-key: ***"},
      {"api-key: ak-123", "api-key: ***"},
      {"?token=abc123&page=2", "?token=***&page=2"},
      {R"({"password":"密码里有中文的秘密"})", R"({"password":"***"})"},
      {"passwd: hunter2", "passwd: ***"},
      {"user_password=p1&next=1", "user_password=***&next=1"},
      {R"("secret_key": "sk_live_abc123")", R"("secret_key": "***")"},
      {R"("password" : "a b c")", R"("password" : "***")"},
      {"Password: 'x y z'", "Password: '***'"},
      {"密码为：abc def", "密码为：***"},
      {"口令 是 abc def", "口令 是 ***"},
      {R"({"token":null})", R"({"token":***})"},
      {"refresh_token=r1; path=/", "refresh_token=***"},
      {"验证码是123456，请勿泄露", "验证码是***"},
      {"client_secret=cs1&grant_type=x", "client_secret=***&grant_type=x"},
      {"“口令”：「a b」", "“口令”：「***」"},
      {"提取码: x7k9", "提取码: ***"},
      {"&sign=5d41402abc4b2a76b9719d911017c592&ts=1", "&sign=***&ts=1"},
      {"your code is 123456", "your code is ***"},
      // The same secrets spelled another way: percent-encoded once or twice, as HTML entities or
      // JSON escapes, in full-width forms, with an ideographic blank, in brackets of any kind.
      {"access_token%3Dabcdef123456", "access_token%3D***"},
      {"https://sso.example.cn/cb?next=%2Fhome%3Faccess_token%3Dabcdef123456&x=1",
       "https://sso.example.cn/cb?next=%2Fhome%3Faccess_token%3D***&x=1"},
      {"password%3Dhunter2%26user%3Dbob", "password%3D***%26user%3Dbob"},
      {"Authorization%3A%20Basic%20dXNlcjpwYXNz", "Authorization%3A%20***"},
      {"refresh_token%22%3A%22rt_abcdef123", "refresh_token%22%3A%22***"},
      {"sessionid%3Dabc123def", "sessionid%3D***"},
      {"sessionid=78a9c1d2-3b4e-4f50-8a6b-7c8d9e0f1a2b", "sessionid=***"},
      {"access_token%253Dabc123", "access_token%253D***"},
      {"access_token%3Dabc123%26x%3D1", "access_token%3D***%26x%3D1"},
      {"api_key%3Dsecret%26", "api_key%3D***"},
      {"cookie=sid%3Dabc123", "cookie=***"},
      {"to=zhang%40example.com", "to=***%40example.com"},
      {"password&#61;hunter2", "password&#61;***"},
      {"token&quot;:&quot;abc123&quot;", "token&quot;:&quot;***&quot;"},
      {R"({"message":"\u5bc6\u7801\uff1aabc123"})", R"({"message":"\u5bc6\u7801\uff1a***"})"},
      {R"({"message":"token\u003dabc123"})", R"({"message":"token\u003d***"})"},
      {"密码＝abc123", "密码＝***"},
      {"password＝hunter2", "password＝***"},
      {"密码\u3000abc123", "密码\u3000***"},
      {"验证码\u3000654321", "验证码\u3000***"},
      {"验证码【654321】", "验证码【***】"},
      {"验证码〔654321〕", "验证码〔***〕"},
      {"密码《abc123》", "密码《***》"},
      {"密码（初始）：Init@2026", "密码（初始）：***"},
      {"【某银行】您的验证码是654321，5分钟内有效", "【某银行】您的验证码是***"},
      // Credentials known by their form, with no label.
      {"AKIAIOSFODNN7EXAMPLE wJalrXUtnFI/K7MDENG/bPxRfiCYEXAMPLEKEY", "AKIA*** ***"},
      {"LTAI5tFzXpQ3ab7Cd9EfGh12 Xk2mN8pQ4rS6tU1vW3yZ5aB7cD9eF0", "LTAI*** ***"},
      {"AKIDz8krbsJ5yKBZQpn74WFkmLPx3gnPhESA Gu5t9xGARNpq86cd98joQYCN3Cozk1qA", "AKID*** ***"},
      {"xoxb-1234567890-abcdefghij", "xoxb-***"},
      {"slack xoxp-1234567890123-1234567890123-abcdef ok", "slack xoxp-*** ok"},
      {"ghp_0123456789abcdefghijABCDEFGHIJ012345", "ghp_***"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "github_pat_***"},
      {"glpat-xxxxxxxxxxxxxxxxxxxx", "glpat-***"},
      {R"({"message":"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----"})",
       R"({"message":"-----BEGIN RSA PRIVATE KEY-----***-----END RSA PRIVATE KEY-----"})"},
      {"导入 -----BEGIN EC PRIVATE KEY----- MHcCAQEEIBk -----END EC PRIVATE KEY----- 完成",
       "导入 -----BEGIN EC PRIVATE KEY-----***-----END EC PRIVATE KEY----- 完成"},
      {R"(-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg)", "-----BEGIN PRIVATE KEY-----***"},
      {"私钥 -----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXktdjEAAAAABG5vbmU", "私钥 ***"},
      {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZWQyNTUxOQ", "***"},
      // Personal numbers: by their check digits, or after a label that names them.
      {"身份证号 110101199003074514", "身份证号 ***"},
      {"证件 11010119900307451X", "证件 ***"},
      {"身份证 110101199003071234", "身份证 ***"},
      {"用户 110101199003074514 已实名", "用户 *** 已实名"},
      {"１１０１０１１９９００３０７４５１４", "***"},
      {"银行卡 6222021234567890123", "银行卡 ***"},
      {"卡号：6222 0212 3456 7890 123", "卡号：***"},
      {"付款 6222021234567890128 成功", "付款 *** 成功"},
      {"card 4111 1111 1111 1111 ok", "card *** ok"},
      {"IBAN DE89370400440532013000", "IBAN ***"},
      {"收款 DE89 3704 0044 0532 0130 00", "收款 ***"},
      {"护照号 E12345678", "护照号 ***"},
      {"邮箱 zhang.san@example.com", "邮箱 ***@example.com"},
      {"mail=zhang.san@corp.example", "mail=***@corp.example"},
      // What only looks alike stays: numbers failing their checks, an order number, a timestamp,
      // the app's own session id, a public key, an account's union id, codes that are no secret.
      {"流水 110101199003071234 已入账", "流水 110101199003071234 已入账"},
      {"订单 6222021234567890123 已发货", "订单 6222021234567890123 已发货"},
      {"订单号 2026122900011238", "订单号 2026122900011238"},
      {"ts=1739123456784", "ts=1739123456784"},
      {"DE00370400440532013000", "DE00370400440532013000"},
      {"订单号 202612290001", "订单号 202612290001"},
      {"端口 8080", "端口 8080"},
      {"status_code=500 http_code=502", "status_code=500 http_code=502"},
      {"工资 12345 元，工号 A10023", "工资 12345 元，工号 A10023"},
      {"邀请码 QWE789", "邀请码 QWE789"},
      {"取件码 5-2-1234", "取件码 5-2-1234"},
      {"error code is 500", "error code is 500"},
      {"msg=登录失败: password incorrect for user bob",
       "msg=登录失败: password incorrect for user bob"},
      {"icon@2x.png", "icon@2x.png"},
      {"unionid=o6_bmasdasdsad6_2sgVt7hMZOPfL", "unionid=o6_bmasdasdsad6_2sgVt7hMZOPfL"},
      {R"({"extra":{"session_id":"78a9c1d2-3b4e-4f50-8a6b-7c8d9e0f1a2b"}})",
       R"({"extra":{"session_id":"78a9c1d2-3b4e-4f50-8a6b-7c8d9e0f1a2b"}})"},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl "
       "ming@laptop",
       "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl "
       "ming@laptop"},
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
      // Characters that show nothing (Unicode's format kind, whichever one) split no label, in
      // any spelling of them.
      {"pass\u200Bword=hunter2", "pass\u200Bword=***"},
      {"to\u00ADken: tk-soft-hyphen", "to\u00ADken: ***"},
      {"api\u2060key=k1", "api\u2060key=***"},
      {"pass\u2063word=p1", "pass\u2063word=***"},
      {"\uFEFFpassword=p1", "\uFEFFpassword=***"},
      {"密\u200B码：abc123", "密\u200B码：***"},
      {"Author\u200Bization: Bearer abc", "Author\u200Bization: ***"},
      {"gh\u200Bp_0123456789abcdefghijABCDEFGHIJ012345", "gh\u200Bp_***"},
      {"pass%E2%80%8Bword=hunter2", "pass%E2%80%8Bword=***"},
      {"to&#8203;ken=abc", "to&#8203;ken=***"},
      {R"({"m":"pass\u200bword=x1"})", R"({"m":"pass\u200bword=***"})"},
      // A label of several words, or with words after it before its colon.
      {"Pass Word: x1", "Pass Word: ***"},
      {"Password for bob: x1", "Password for bob: ***"},
      {"api key = k1", "api key = ***"},
      {"access token: at1", "access token: ***"},
      {"secret key for the bucket: sk1", "secret key for the bucket: ***"},
      {"token expired at 10:00:02", "token expired at 10:00:02"},
      {"session restored for 3 users", "session restored for 3 users"},
      // A URL's password holding '/', '?', '#' or '@': the user part runs to the host's '@'.
      {"https://u:p/a?b#c@d@host/path", "https://***@host/path"},
      {"https://bob:p@ss@intranet.example/x", "https://***@intranet.example/x"},
      {"ftp://u:pa/ss@host:21/x", "ftp://***@host:21/x"},
      {"https://h.velto.test:8443/x?mail=a@b.example",
       "https://h.velto.test:8443/x?mail=***@b.example"},
      // A hook's address carries its secret in its path: what follows a segment naming a hook,
      // or the whole path where the host does. Words that only hold "hook" name none.
      {"https://open.feishu.cn/open-apis/bot/v2/hook/0b8f6a2e-1c3d-4e5f-9a7b-8c6d5e4f3a21",
       "https://open.feishu.cn/open-apis/bot/v2/hook/***"},
      {"POST https://hooks.slack.com/services/T0123ABCD/B0456EFGH/abcDEF123ghiJKL456mno 200",
       "POST https://hooks.slack.com/*** 200"},
      {"https://discord.com/api/webhooks/112233445566778899/AbC-dEf_GhI123 ok",
       "https://discord.com/api/webhooks/*** ok"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7abc-4def-8123-456789abcdef",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/***?key=***"},
      {"推送 https://example.com/API/WebHooks/abc123，失败",
       "推送 https://example.com/API/WebHooks/***，失败"},
      {"url=https%3A%2F%2Fdiscord.com%2Fapi%2Fwebhooks%2F1122%2Ftok9&x=1",
       "url=https%3A%2F%2Fdiscord.com%2Fapi%2Fwebhooks%2F***&x=1"},
      {"https://outlook.webhook.office.com/webhookb2/a1@b2/IncomingWebhook/c3/d4",
       "https://outlook.webhook.office.com/***"},
      {"https://react.dev/reference/react/hooks and https://x.example/docs/hooks.md#setup",
       "https://react.dev/reference/react/hooks and https://x.example/docs/hooks.md#setup"},
      {"https://blog.example/hooked-on-webhooks/part-2 https://hookah.example/menu/2",
       "https://blog.example/hooked-on-webhooks/part-2 https://hookah.example/menu/2"},
      {"https://x.example/hooks/?page=2 /api/hooks.json",
       "https://x.example/hooks/?page=2 /api/hooks.json"},
      // A hook's address written without its scheme, by its host's form alone, or as a request's
      // target with no host at all; its segment spelled with a joint. A file's path holding a
      // hooks folder is no address.
      {"POST discord.com/api/webhooks/1122/tok9 200", "POST discord.com/api/webhooks/*** 200"},
      {"curl -X POST hooks.slack.com/services/T0123/B0456/abcDEF123",
       "curl -X POST hooks.slack.com/***"},
      {"推送到webhook.site/2f6b1c3d-aaaa-bbbb-cccc-1234567890ab 失败",
       "推送到webhook.site/*** 失败"},
      {"url=discord.com%2Fapi%2Fwebhooks%2F1122%2Ftok9&x=1",
       "url=discord.com%2Fapi%2Fwebhooks%2F***&x=1"},
      {R"(10.0.0.7 - - "POST /api/webhooks/1122/tok9 HTTP/1.1" 204)",
       R"(10.0.0.7 - - "POST /api/webhooks/*** HTTP/1.1" 204)"},
      {"https://example.com/api/web-hooks/abc123 https://x.example/Web_Hook/def456",
       "https://example.com/api/web-hooks/*** https://x.example/Web_Hook/***"},
      {"https://web-hooks.example/abc123", "https://web-hooks.example/***"},
      {"see docs.example/guide/hooks and /srv/app/.git/hooks/pre-commit, GET /api/hooks.json",
       "see docs.example/guide/hooks and /srv/app/.git/hooks/pre-commit, GET /api/hooks.json"},
      // Card and identity numbers grouped with dots, underscores, dashes or several blanks.
      {"6222.0212.3456.7894", "***"},
      {"6222_0212_3456_7894", "***"},
      {"6222  0212  3456  7894", "***"},
      {"卡 6222 - 0212 - 3456 - 7894 已绑定", "卡 *** 已绑定"},
      {"110105-19491231-002X", "***"},
      {"110105 19491231 002X", "***"},
      {"身份证 110105.19491231.002x 已核验", "身份证 *** 已核验"},
      {"6222.0212.3456.7890", "6222.0212.3456.7890"},
      {"110105-19491231-0021", "110105-19491231-0021"},
      {"v 1.4111111111111111", "v 1.4111111111111111"},
      {"2026.12.29 10:00:01", "2026.12.29 10:00:01"},
      // Addresses in any script, and at a host with no dot.
      {"张三@例子.中国", "***@例子.中国"},
      {"root@localhost", "***@localhost"},
      {"邮件 zhāng@exämple.de 已发", "邮件 ***@exämple.de 已发"},
      {"npm i lodash@4.17.21", "npm i lodash@4.17.21"},
      // Key block markers in any case.
      {"-----begin private key----- MIIEvQ -----end private key-----",
       "-----begin private key-----***-----end private key-----"},
      {"-----Begin Rsa Private Key-----MIIE", "-----Begin Rsa Private Key-----***"},
      // A word that only holds a credential's word names none; a plural names a count where its
      // value is a number.
      {"keyboard: us layout", "keyboard: us layout"},
      {"barcode: 123", "barcode: 123"},
      {"monkey=3", "monkey=3"},
      {"sessions: 4", "sessions: 4"},
      {"exit_code=3", "exit_code=3"},
      {"exit code: 3", "exit code: 3"},
      {"tokens: 12, keys: 3 loaded", "tokens: 12, keys: 3 loaded"},
      {"author: bob", "author: bob"},
      {"tokenizer=bpe", "tokenizer=bpe"},
      {"zipcode=100000", "zipcode=100000"},
      {"tokens=hunter2", "tokens=***"},
      {"cookies: a=1; b=2", "cookies: ***"},
      {"credential=c1", "credential=***"},
      {"otpauth=JBSWY3DP", "otpauth=***"},
      // Labels in traditional characters read as their simplified twins.
      {"密碼：abc123", "密碼：***"},
      {"您的驗證碼為 654321", "您的驗證碼為 ***"},
      {"密鑰=AKIDxxxx", "密鑰=***"},
      {"身份證號 110101199003071234", "身份證號 ***"},
      {"護照號碼：E12345678", "護照號碼：***"},
      {"驗證碼已發送", "驗證碼已發送"},
      // Other spellings and kinds of a key, a password, a one-time code and a session.
      {"秘钥：AbCdEf123456", "秘钥：***"},
      {"API秘钥=sk9f8e7d6c", "API秘钥=***"},
      {"WiFi密匙：office2026", "WiFi密匙：***"},
      {"秘钥已更新", "秘钥已更新"},
      {"cvv=123", "cvv=***"},
      {"CVV2: 456", "CVV2: ***"},
      {R"({"cvc":"789"})", R"({"cvc":"***"})"},
      {"pw=hunter2", "pw=***"},
      {"db_pw: Secr3t", "db_pw: ***"},
      {"pswd=hunter2", "pswd=***"},
      {"privkey=abcdef123", "privkey=***"},
      {"totp=123456", "totp=***"},
      {"JSESSIONID=ABCDEF0123456789", "JSESSIONID=***"},
      {"/app;jsessionid=ABCDEF0123456789?x=1", "/app;jsessionid=***"},
      {"PHPSESSID=abc123def456", "PHPSESSID=***"},
      {"ASP.NET_SessionId=abc123def456&page=2", "ASP.NET_SessionId=***&page=2"},
      // The app's own conversation ids stay, and so do words that start like a session's name.
      {"MsgTrace: fetch→start sid=s-t page=2 curSid=s-t",
       "MsgTrace: fetch→start sid=s-t page=2 curSid=s-t"},
      {"sidebar=open side=left", "sidebar=open side=left"},
      // Codes that stand in for a password or open an account, a wallet's recovery words.
      {"恢复码：ABCD-1234-EFGH", "恢复码：***"},
      {"备用码 12345678", "备用码 ***"},
      {"激活码：XXXX-YYYY-ZZZZ-1234", "激活码：***"},
      {"兑换码 GIFT2026", "兑换码 ***"},
      {"助记词：abandon ability able about", "助记词：***"},
      {"mnemonic=abandon ability able", "mnemonic=***"},
      {"激活码已发送，恢复码已用完", "激活码已发送，恢复码已用完"},
      // A wallet's recovery phrase, every word of it, in each spelling of a key; a second
      // factor's code; a security question's answer. "seed" or "phrase" alone names nothing.
      {"seed phrase: abandon ability able about above", "seed phrase: ***"},
      {"2026/12/29 10:00:00 [INFO] 导入 Seed Phrase： abandon ability able",
       "2026/12/29 10:00:00 [INFO] 导入 Seed Phrase： ***"},
      {"SEED_PHRASE=abandon ability able", "SEED_PHRASE=***"},
      {"seed-phrase = abandon ability", "seed-phrase = ***"},
      {R"({"seedPhrase":"abandon ability able","x":1})", R"({"seedPhrase":"***","x":1})"},
      {R"({"t":1,"message":"recovery phrase: abandon ability able","level":"info"})",
       R"({"t":1,"message":"recovery phrase: ***","level":"info"})"},
      {"seedphrase=abandon ability", "seedphrase=***"},
      {"random seed=42, phrase: good morning", "random seed=42, phrase: good morning"},
      {"seed: 1234 shuffle=on", "seed: 1234 shuffle=on"},
      {"seed phrase backed up", "seed phrase backed up"},
      {"mfa: 123456", "mfa: ***"},
      {"2fa: 246810", "2fa: ***"},
      {"X-MFA=135790&X-2FA=112233", "X-MFA=***&X-2FA=***"},
      {R"({"mfa":"135790","2fa":"246810"})", R"({"mfa":"***","2fa":"***"})"},
      {"MFA enabled for 3 users, 2fa required", "MFA enabled for 3 users, 2fa required"},
      {"密保答案：我的小学", "密保答案：***"},
      {"密保问题答案 = blue sky", "密保问题答案 = ***"},
      {"密保問題答案：紅色", "密保問題答案：***"},
      {R"({"密保答案":"北京"})", R"({"密保答案":"***"})"},
      {"密 保 答 案 为 abc", "密 保 答 案 为 ***"},
      {"密保答案已修改，密保问题：您的小学名称", "密保答案已修改，密保问题：您的小学名称"},
      // One step beside: the same words in other spellings, joined by a hyphen of another kind or
      // by a form's '+', a colon of another kind, the English answer, the other Chinese name.
      {"seed words: abandon ability able", "seed words: ***"},
      {"Recovery-Words=abandon ability", "Recovery-Words=***"},
      {"seed‐phrase: abandon ability able", "seed‐phrase: ***"},
      {"seed+phrase=abandon+ability+able&x=1", "seed+phrase=***&x=1"},
      {"security_answer=blue sky", "security_answer=***"},
      {"Security Answer: 我的小学", "Security Answer: ***"},
      {"security question: 您的小学名称", "security question: 您的小学名称"},
      {"安全问题答案：我的小学", "安全问题答案：***"},
      {"密码∶abc123", "密码∶***"},
      {"password꞉hunter2", "password꞉***"},
      // A Latin label in a Chinese sentence: joined to 码, or followed by 为/是.
      {"OTP码：123456", "OTP码：***"},
      {"MFA码 246810", "MFA码 ***"},
      {"您的token为abc123，请妥善保管", "您的token为***"},
      {"token为空，token是否过期，接口返回code为0，缓存key为user_1",
       "token为空，token是否过期，接口返回code为0，缓存key为user_1"},
      // A password's label in other languages.
      {"パスワード：hunter2", "パスワード：***"},
      {"비밀번호: hunter2", "비밀번호: ***"},
      {"Пароль: hunter2", "Пароль: ***"},
      {"Passwort=hunter2", "Passwort=***"},
      {"パスワードが違います，Пароль неверный", "パスワードが違います，Пароль неверный"},
      // A command line's option naming a credential, its value the next argument.
      {"mysql --password hunter2 -h db", "mysql --password *** -h db"},
      {"gh --api-key 'a b' list", "gh --api-key '***' list"},
      {"docker login --password-stdin -u bob --token-file /tmp/t --key-size 2048",
       "docker login --password-stdin -u bob --token-file /tmp/t --key-size 2048"},
      // A switch of a second factor or a credential is no secret.
      {"mfa_enabled=true 2fa_required=false token_expired: true",
       "mfa_enabled=true 2fa_required=false token_expired: true"},
      {R"({"mfa_enabled":true,"2fa_required":"false"})",
       R"({"mfa_enabled":true,"2fa_required":"false"})"},
      // More keys known by their form alone, their prefix kept; words of a log that share a
      // prefix stay.
      {"AIzaSyA1234567890abcdefghijklmnopqrstu", "AIza***"},
      {"ya29.a0AfH6SMBabcdefghijklmnop", "ya29.***"},
      {"hf_abcdefghijklmnopqrstuvwxyzABCDEFGH", "hf_***"},
      {"npm_abcdefghijklmnopqrstuvwxyz0123456789", "npm_***"},
      {"stripe sk_live_51H8abcdefghijklmnopqrstuvwx ok", "stripe sk_live_*** ok"},
      {"whsec_abcdefghijklmnopqrstuvwx", "whsec_***"},
      {"xapp-1-A0123456789-0123456789-abcdef", "xapp-***"},
      {"npm_config_cache=/tmp/npm hf_hub_offline=1", "npm_config_cache=/tmp/npm hf_hub_offline=1"},
      // Other papers a number names.
      {"港澳通行证 C12345678", "港澳通行证 ***"},
      {"台胞证 12345678", "台胞证 ***"},
      {"SSN: 123-45-6789", "SSN: ***"},
      {"社会保障号 123456789012", "社会保障号 ***"},
      {"通行证已过期", "通行证已过期"},
      // A measure of a credential (a count, a size, a length) and a keyboard's key code are no
      // secret, nor are versions, commits, addresses and times.
      {"token_count=1234 tokenCount: 1234", "token_count=1234 tokenCount: 1234"},
      {"key_size=2048 code_len=6 session_count=3", "key_size=2048 code_len=6 session_count=3"},
      {"keycode=65 keyCode: 13", "keycode=65 keyCode: 13"},
      {"token_len=abc123", "token_len=***"},
      {"max_tokens=4096 input_tokens=1200", "max_tokens=4096 input_tokens=1200"},
      {"版本 1.2.3.4 commit 3f2a9c1d4e5b6a7980fedcba0123456789abcdef",
       "版本 1.2.3.4 commit 3f2a9c1d4e5b6a7980fedcba0123456789abcdef"},
      {"2026-12-29T10:00:01.123Z 监听 127.0.0.1:8443 进程 exit code 3",
       "2026-12-29T10:00:01.123Z 监听 127.0.0.1:8443 进程 exit code 3"},
  };
  const auto expectMasked = [](const QString& line, const QString& masked) {
    const QString out = SupportBundle::redactLine(line, QStringLiteral("/home/ming"));
    EXPECT_TRUE(out == masked) << line.left(120).toStdString() << "\n  masked as "
                               << out.left(120).toStdString() << "\n  not as "
                               << masked.left(120).toStdString();
  };
  for (const auto& c : cases) expectMasked(QString::fromUtf8(c.line), QString::fromUtf8(c.masked));
  // Lines as long as a log can hold them: values and key bodies of tens of thousands of
  // characters, a key as long, escapes nested twenty thousand layers deep. No length or depth
  // decides what is masked.
  // "%2525…253D" reads "=" after twenty thousand layers of decoding.
  const QString deep = QStringLiteral("access_token%") + QStringLiteral("25").repeated(20000) +
                       QStringLiteral("3Dabc123");
  const QString longKey = QString(100000, u'x') + QStringLiteral("_token=abc");
  // Twenty thousand addresses nested in one path, each of them reaching the hook's secret.
  const QString nestedHooks = QStringLiteral("https://h.example/") +
                              QStringLiteral("a//b/").repeated(20000) + QStringLiteral("hooks/");
  const std::pair<QString, QString> longCases[] = {
      {QStringLiteral("password=") + QString(50000, u'a'), QStringLiteral("password=***")},
      {QStringLiteral("token: ") + QStringLiteral("abc def ").repeated(7000),
       QStringLiteral("token: ***")},
      {QStringLiteral(R"({"message":"token=)") + QString(60000, u'x') + QStringLiteral(R"("})"),
       QStringLiteral(R"({"message":"token=***"})")},
      {QStringLiteral(R"({"password":")") + QStringLiteral(R"(a\"b )").repeated(10000) +
           QStringLiteral(R"("})"),
       QStringLiteral(R"({"password":"***"})")},
      {QStringLiteral("密码：") + QString(50000, u'汉'), QStringLiteral("密码：***")},
      {QStringLiteral("Authorization: Bearer ") + QString(100000, u'z'),
       QStringLiteral("Authorization: ***")},
      {QStringLiteral("-----BEGIN PRIVATE KEY-----") + QString(100000, u'A') +
           QStringLiteral("-----END PRIVATE KEY-----"),
       QStringLiteral("-----BEGIN PRIVATE KEY-----***-----END PRIVATE KEY-----")},
      {QStringLiteral("b3BlbnNzaC1rZXktdjE") + QString(100000, u'A'), QStringLiteral("***")},
      {QStringLiteral("eyJ") + QString(50000, u'a') + u'.' + QString(50000, u'b') +
           QStringLiteral(".c"),
       QStringLiteral("***")},
      {QStringLiteral("https://u:") + QString(50000, u'p') + QStringLiteral("@host/x"),
       QStringLiteral("https://***@host/x")},
      {QString(50000, u'a') + QStringLiteral("@example.com"), QStringLiteral("***@example.com")},
      {QStringLiteral("/home/bob/") + QStringLiteral("x/").repeated(25000),
       QStringLiteral("/home/***")},
      {longKey, longKey.chopped(3) + QStringLiteral("***")},
      {nestedHooks + QString(50000, u'k'), nestedHooks + QStringLiteral("***")},
      {deep, deep.chopped(6) + QStringLiteral("***")},
  };
  for (const auto& [line, masked] : longCases) expectMasked(line, masked);
}

// A secret a line of a text log begins goes on on the lines that hold it: a key block from the
// line of its begin marker to the line of its end marker (its body's lines, maybe after a log
// record's time), a label's value from the line its colon ends to the next. A new record of
// other text ends it; one cut off inside a JSON line or an escaped text ends with that line.
TEST_F(SupportBundleTest, ASecretBegunOnALineIsMaskedOnTheLinesItGoesOnTo) {
  const struct {
    QStringList lines;
    QStringList masked;
  } cases[] = {
      {{
           "2026/12/29 10:00:00 [INFO] 导入 -----BEGIN RSA PRIVATE KEY-----",
           "MIIEowIBAAKCAQEA7xseeded",
           "c2VjcmV0IGJvZHk=",
           "seeded-tail -----END RSA PRIVATE KEY----- 导入完成",
           "2026/12/29 10:00:01 [INFO] 下一行 MIIEowIBAAKCAQEA7x",
           R"({"message":"-----BEGIN PRIVATE KEY-----\nMIIEvQseeded"})",
           "2026/12/29 10:00:02 [INFO] 照常",
       },
       {
           "2026/12/29 10:00:00 [INFO] 导入 -----BEGIN RSA PRIVATE KEY-----",
           "***",
           "***",
           "***-----END RSA PRIVATE KEY----- 导入完成",
           "2026/12/29 10:00:01 [INFO] 下一行 MIIEowIBAAKCAQEA7x",
           R"({"message":"-----BEGIN PRIVATE KEY-----***"})",
           "2026/12/29 10:00:02 [INFO] 照常",
       }},
      // Cut off inside a JSON message, the block ends with its line.
      {{
           R"({"message":"-----BEGIN PRIVATE KEY-----\nMIIEvQseeded)",
           "2026/12/29 10:00:02 [INFO] 照常",
           "MIIEowIBAAKCAQEA7x",
           R"(2026/12/29 10:00:03 [INFO] {"message":"导入 -----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn)",
           "plain continuation",
       },
       {
           R"({"message":"-----BEGIN PRIVATE KEY-----***)",
           "2026/12/29 10:00:02 [INFO] 照常",
           "MIIEowIBAAKCAQEA7x",
           R"(2026/12/29 10:00:03 [INFO] {"message":"导入 -----BEGIN OPENSSH PRIVATE KEY-----***)",
           "plain continuation",
       }},
      // Markers in lower case; a body written line by line as log records.
      {{
           "2026/12/29 10:00:00 [DEBUG] -----begin rsa private key-----",
           "2026/12/29 10:00:00 [DEBUG] MIIEowIBAAKCAQEA7xseeded",
           "2026/12/29 10:00:00 [DEBUG] -----end rsa private key-----",
           "2026/12/29 10:00:01 [INFO] 照常",
       },
       {
           "2026/12/29 10:00:00 [DEBUG] -----begin rsa private key-----",
           "2026/12/29 10:00:00 [DEBUG] ***",
           "2026/12/29 10:00:00 [DEBUG] -----end rsa private key-----",
           "2026/12/29 10:00:01 [INFO] 照常",
       }},
      // A block cut off in a text log ends at the next record of other text.
      {{
           "导入 -----BEGIN PRIVATE KEY-----",
           "MIIEvQseeded",
           "2026/12/29 10:00:05 [INFO] 密钥被截断",
           "下一行",
       },
       {
           "导入 -----BEGIN PRIVATE KEY-----",
           "***",
           "2026/12/29 10:00:05 [INFO] 密钥被截断",
           "下一行",
       }},
      // A label at the end of its line: its value is the next line.
      {{
           "2026/12/29 10:00:00 [INFO] 登录 password:",
           "hunter2",
           "2026/12/29 10:00:01 [INFO] 照常",
           "2026/12/29 10:00:02 [INFO] 密码：",
           "correct horse battery staple",
           "continuation kept",
           "2026/12/29 10:00:03 [INFO] token =",
           "2026/12/29 10:00:04 [INFO] 新记录",
       },
       {
           "2026/12/29 10:00:00 [INFO] 登录 password:",
           "***",
           "2026/12/29 10:00:01 [INFO] 照常",
           "2026/12/29 10:00:02 [INFO] 密码：",
           "***",
           "continuation kept",
           "2026/12/29 10:00:03 [INFO] token =",
           "2026/12/29 10:00:04 [INFO] 新记录",
       }},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        SupportBundle::redactLines(c.lines, QStringLiteral("/home/ming")).join(u'\n').toStdString(),
        c.masked.join(u'\n').toStdString());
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
