#include "core/ConfigManager.h"

#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/Paths.h"
#include "platform/ReplySizeCap.h"
#include "platform/SettingsStore.h"
#include "platform/SharedNetworkSession.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Reads like the memory store but keeps nothing lasting, as a locked keyring does.
class LockedKeyringStore : public MemoryCredentialStore {
 public:
  void write(const QString&, const QString&, Completion done) override {
    done(Outcome::memoryOnly);
  }
};

QByteArray pngBytes(const QColor& color, QSize size = {20, 10}) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QString avatarFile(const QString& fileKey) {
  return ConfigManager::avatarsDirectory() + "/avatar_" + fileKey + ".png";
}

QByteArray base64URL(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

class ConfigManagerTest : public testing::Test {
 protected:
  void SetUp() override { QDir(Paths::configDirectory()).removeRecursively(); }

  std::unique_ptr<ConfigManager> makeManager() { return makeManager(keychain_); }
  std::unique_ptr<ConfigManager> makeManager(KeychainManager& keychain) {
    return std::make_unique<ConfigManager>(keychain, settings_, diagnostics_,
                                           DeploymentSettings::pointingAt("http://127.0.0.1:9"));
  }

  void writeConfig(const QByteArray& bytes) { writeFile(ConfigManager::configFileURL(), bytes); }
  QJsonObject savedConfig() {
    return QJsonDocument::fromJson(readFile(ConfigManager::configFileURL())).object();
  }
  QStringList newLogMessages() const { return log_.messages(); }

  QTemporaryDir scratch_;
  MemoryCredentialStore store_;
  KeychainManager keychain_{store_};
  SettingsStore settings_{scratch_.filePath("settings.ini")};
  LogCapture log_{QStringLiteral("ConfigManager")};
  // On a file of its own: the context stores its install id, and the tests read settings_.
  SettingsStore diagnosticSettings_{scratch_.filePath("diagnostics.ini")};
  DiagnosticContextService diagnostics_{diagnosticSettings_};
};

TEST_F(ConfigManagerTest, FirstLaunchLeavesTheIdentityEmpty) {
  const auto config = makeManager();
  for (const auto& field :
       {config->deviceId(), config->userName(), config->userUnionId(), config->tenantUnionId(),
        config->userAvatarURL(), config->tenantCode(), config->tenantName()})
    EXPECT_FALSE(field);
  EXPECT_EQ(newLogMessages(), QStringList({"⚠️ 无法读取配置文件，使用默认值",
                                           "✓ 配置已加载: device_id=nil..., union_id=nil..."}));
  EXPECT_FALSE(QFile::exists(ConfigManager::configFileURL()));
}

TEST_F(ConfigManagerTest, WorkBelongsToTheOwnerThatStartedIt) {
  const std::pair<const char*, std::function<void(ConfigManager&)>> changes[] = {
      {"sign-out", [](ConfigManager& config) { config.clearIdentity(); }},
      {"another user", [](ConfigManager& config) { config.setUserUnionId(QString("union-b")); }},
      {"team switch", [](ConfigManager& config) { config.setTenantCode(QString("other")); }},
      {"advanced", [](ConfigManager& config) { config.advanceOwner(); }},
  };
  const auto config = makeManager();
  for (const auto& [name, change] : changes) {
    config->setUserUnionId(QString("union-a"));
    config->setTenantCode(QString("acme"));
    const OwnerStamp owner = config->ownerStamp();
    // Writing the same identity again, or a field that names nobody, keeps the owner.
    config->setUserUnionId(QString("union-a"));
    config->setTenantCode(QString("acme"));
    config->setUserName(QString("A"));
    EXPECT_TRUE(config->ownsWork(owner)) << name;
    change(*config);
    EXPECT_FALSE(config->ownsWork(owner)) << name;
  }

  const OwnerStamp inSession = config->ownerStamp(QString("s-1"));
  EXPECT_TRUE(config->ownsWork(inSession, QString("s-1")));
  EXPECT_FALSE(config->ownsWork(inSession, QString("s-2")));
  EXPECT_FALSE(config->ownsWork(inSession, std::nullopt));
  // Work that names no session belongs to whichever is shown.
  EXPECT_TRUE(config->ownsWork(config->ownerStamp(), QString("s-2")));
}

TEST_F(ConfigManagerTest, AFileThatIsNoJsonObjectCountsAsMissing) {
  for (const QByteArray bytes : {"not json", "[1]", "\"text\"", ""}) {
    writeConfig(bytes);
    log_ = LogCapture(QStringLiteral("ConfigManager"));
    const auto config = makeManager();
    EXPECT_FALSE(config->deviceId()) << bytes.constData();
    EXPECT_EQ(newLogMessages().value(0), "⚠️ 无法读取配置文件，使用默认值")
        << bytes.constData();
  }
}

TEST_F(ConfigManagerTest, LoadsStringKeysAndTreatsOtherValuesAsMissing) {
  writeConfig(R"({"device_id":"dev-12345678","user_name":"张三","user_union_id":"on_abcdefghij",
      "tenant_union_id":"tu","user_avatar_url":"https://x/a.png","tenant_code":42,
      "tenant_name":""})");
  const auto config = makeManager();
  EXPECT_EQ(config->deviceId(), QString("dev-12345678"));
  EXPECT_EQ(config->userName(), QString("张三"));
  EXPECT_EQ(config->userUnionId(), QString("on_abcdefghij"));
  EXPECT_EQ(config->tenantUnionId(), QString("tu"));
  EXPECT_EQ(config->userAvatarURL(), QString("https://x/a.png"));
  EXPECT_FALSE(config->tenantCode());
  EXPECT_EQ(config->tenantName(), QString(""));
  EXPECT_EQ(newLogMessages(),
            QStringList({"✓ 配置已加载: device_id=dev-1234..., union_id=on_abcde..."}));
  EXPECT_EQ(
      diagnostics_.deviceIdHash(),
      QString::fromLatin1(
          QCryptographicHash::hash("dev-12345678", QCryptographicHash::Sha256).toHex().left(16)));
}

TEST_F(ConfigManagerTest, FillsBlankIdentifiersFromTheCredentialStore) {
  writeConfig(R"({"device_id":"","tenant_code":"acme"})");
  keychain_.save("dev-store", KeychainManager::deviceIdKey);
  keychain_.save("u-store", KeychainManager::userUnionIdKey);
  const auto config = makeManager();
  EXPECT_EQ(config->deviceId(), QString("dev-store"));
  EXPECT_EQ(config->userUnionId(), QString("u-store"));
  EXPECT_EQ(config->tenantCode(), QString("acme"));
}

TEST_F(ConfigManagerTest, AnOldTokenCopyMovesIntoTheStoreAndLeavesTheFileAtOnce) {
  const QString token = QUuid::createUuid().toString(QUuid::Id128);
  writeConfig(
      QJsonDocument(QJsonObject{{"device_id", "d"}, {"device_token_backup", token}}).toJson());
  const auto config = makeManager();
  EXPECT_EQ(keychain_.deviceToken(), token);
  EXPECT_EQ(savedConfig(), (QJsonObject{{"device_id", "d"}}));
  EXPECT_FALSE(readFile(ConfigManager::configFileURL()).contains(token.toUtf8()));
  EXPECT_FALSE(LogCapture::rawText().contains(token.toUtf8()));
}

TEST_F(ConfigManagerTest, AnOldTokenCopyNeverReplacesTheStoredToken) {
  keychain_.save("current", KeychainManager::deviceTokenKey);
  writeConfig(R"({"device_id":"d","device_token_backup":"old"})");
  const auto config = makeManager();
  EXPECT_EQ(keychain_.deviceToken(), QString("current"));
  // The store already holds a token, so the plain copy is of no use and goes as well.
  EXPECT_EQ(savedConfig(), (QJsonObject{{"device_id", "d"}}));
}

TEST_F(ConfigManagerTest, AnOldTokenCopyStaysWhileTheStoreRefusesIt) {
  LockedKeyringStore refusing;
  KeychainManager keychain(refusing);
  writeConfig(R"({"device_id":"d","device_token_backup":"only-copy"})");
  const auto config = makeManager(keychain);
  EXPECT_EQ(savedConfig().value("device_token_backup").toString(), "only-copy");
}

TEST_F(ConfigManagerTest, UnionIdComesFromTheTokenPayload) {
  const QByteArray urlSafeId = "u>>?";  // its Base64url form holds "-" and needs padding
  ASSERT_TRUE(base64URL(R"({"user_union_id":"u>>?"})").contains('-'));
  struct Case {
    QByteArray token;
    std::optional<QString> unionId;
  };
  const Case cases[] = {
      {"h." + base64URL(R"({"union_id":"u1"})") + ".s", QString("u1")},
      {"h." + base64URL(R"({"user_union_id":"a","union_id":"b"})") + ".s", QString("a")},
      {"h." + base64URL(R"({"user_union_id":5,"union_id":"b"})") + ".s", QString("b")},
      {"h." + base64URL(R"({"user_union_id":")" + urlSafeId + R"("})") + ".s",
       QString::fromLatin1(urlSafeId)},
      {"h.." + base64URL(R"({"union_id":"u2"})"), QString("u2")},  // empty pieces are dropped
      {"h." + base64URL(R"({"union_id":7})") + ".s", std::nullopt},
      {"h." + base64URL("[1]") + ".s", std::nullopt},
      {"h." + base64URL("not json") + ".s", std::nullopt},
      {"h.!!!.s", std::nullopt},
      {"h.eyJ1bmlvbl9pZCI6InUxIn0x.s", std::nullopt},  // a length of 4n+1 is no Base64
      {".only-one", std::nullopt},
  };
  const auto config = makeManager();
  EXPECT_FALSE(config->unionIdFromJWT());
  for (const Case& c : cases) {
    keychain_.save(QString::fromLatin1(c.token), KeychainManager::deviceTokenKey);
    EXPECT_EQ(config->unionIdFromJWT(), c.unionId) << c.token.constData();
  }
}

TEST_F(ConfigManagerTest, LoadDerivesTheUnionIdFromTheTokenAndStoresIt) {
  writeConfig(R"({"device_id":"d"})");
  keychain_.save("h." + base64URL(R"({"union_id":"u1"})") + ".s", KeychainManager::deviceTokenKey);
  const auto config = makeManager();
  EXPECT_EQ(config->userUnionId(), QString("u1"));
  EXPECT_EQ(keychain_.userUnionId(), QString("u1"));
}

TEST_F(ConfigManagerTest, TenantFileKeys) {
  const std::pair<std::optional<QString>, QString> cases[] = {
      {std::nullopt, "_none"},         {QString("  "), "_none"},
      {QString(" \n\t"), "_none"},     {QString("a/b c"), "a_b_c"},
      {QString(" acme\n"), "acme"},    {QString("研发部"), "研发部"},
      {QString("x.y-z_1"), "x_y-z_1"}, {QString("e\u0301"), "e\u0301"},
      {QString("a😀b"), "a_b"},         {QString::fromUtf8("a\0b", 3), "a_b"},
  };
  const auto config = makeManager();
  for (const auto& [code, key] : cases)
    EXPECT_EQ(config->tenantFileKey(code), key) << code.value_or("(none)").toStdString();
  EXPECT_EQ(config->tenantFileKey(), "_none");
  config->setTenantCode(QString("a/b"));
  EXPECT_EQ(config->tenantFileKey(), "a_b");
}

TEST_F(ConfigManagerTest, SaveWritesOnlyFieldsWithAValueOwnerOnlyAndWhole) {
  writeConfig("{}");
  QFile::setPermissions(ConfigManager::configFileURL(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
  const auto config = makeManager();
  config->setDeviceId(QString("d"));
  config->setUserName(QString(""));
  config->save();

  EXPECT_EQ(savedConfig(), (QJsonObject{{"device_id", "d"}, {"user_name", ""}}));
  EXPECT_TRUE(readFile(ConfigManager::configFileURL()).contains("\n    \"device_id\""));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(ConfigManager::configFileURL()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(Paths::configDirectory()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"config.json"}));
  EXPECT_TRUE(newLogMessages().contains("✓ 配置已保存"));
}

TEST_F(ConfigManagerTest, SignOutKeepsOnlyTheTenantCode) {
  const auto config = makeManager();
  config->setDeviceId(QString("d"));
  config->setUserName(QString("n"));
  config->setUserUnionId(QString("u"));
  config->setTenantUnionId(QString("tu"));
  config->setUserAvatarURL(QString("https://x/a.png"));
  config->setTenantCode(QString("acme"));
  config->setTenantName(QString("Acme"));
  config->save();
  writeFile(avatarFile("acme"), pngBytes(Qt::red));
  writeFile(Paths::configDirectory() + "/avatar.png", pngBytes(Qt::red));
  ASSERT_FALSE(config->cachedAvatarImage().isNull());
  for (const char* key :
       {"cache.user_memory", "cache.user_memory_v2", "cache.user_prefs", "unrelated"})
    settings_.setValue(key, 1);

  config->clearIdentity();

  EXPECT_EQ(savedConfig(), (QJsonObject{{"tenant_code", "acme"}}));
  EXPECT_EQ(config->tenantCode(), QString("acme"));
  EXPECT_FALSE(config->deviceId());
  EXPECT_FALSE(config->tenantName());
  EXPECT_FALSE(QFileInfo::exists(ConfigManager::avatarsDirectory()));
  EXPECT_FALSE(QFileInfo::exists(Paths::configDirectory() + "/avatar.png"));
  EXPECT_TRUE(config->cachedAvatarImage().isNull());
  EXPECT_TRUE(config->avatarThumbnail(30).isNull());
  EXPECT_EQ(settings_.keys(), QStringList({"unrelated"}));
}

class TenantScopedDirectoryTest : public ConfigManagerTest {
 protected:
  QString base() const { return scratch_.filePath("store"); }
  void writeInBase(const QString& name, const QByteArray& bytes = "x") {
    writeFile(base() + "/" + name, bytes);
  }
};

TEST_F(TenantScopedDirectoryTest, WithoutATenantUsesDefaultAndNeverMigrates) {
  writeInBase("index.json");
  const auto config = makeManager();
  EXPECT_EQ(config->tenantScopedDirectory(base(), true), base() + "/_default");
  EXPECT_TRUE(QFileInfo(base() + "/_default").isDir());
  EXPECT_TRUE(QFileInfo::exists(base() + "/index.json"));
}

TEST_F(TenantScopedDirectoryTest, MovesAnEarlierLayoutsFilesIntoTheTenantOnce) {
  writeInBase("index.json");
  writeInBase("s1.json");
  writeInBase("dup.json", "old");
  writeInBase("t2/kept.json");
  writeInBase("t1/dup.json", "new");
  const auto config = makeManager();
  config->setTenantCode(QString("t1"));

  EXPECT_EQ(config->tenantScopedDirectory(base(), false), base() + "/t1");
  EXPECT_TRUE(QFileInfo::exists(base() + "/index.json"));

  EXPECT_EQ(config->tenantScopedDirectory(base(), true), base() + "/t1");
  EXPECT_EQ(QDir(base() + "/t1").entryList(QDir::Files),
            QStringList({"dup.json", "index.json", "s1.json"}));
  EXPECT_EQ(readFile(base() + "/t1/dup.json"), "new");
  EXPECT_EQ(QDir(base()).entryList(QDir::Files), QStringList({"dup.json"}));
  EXPECT_TRUE(QFileInfo::exists(base() + "/t2/kept.json"));

  // index.json went with the rest, so a later tenant finds nothing to take.
  writeInBase("later.json");
  config->setTenantCode(QString("t3"));
  config->tenantScopedDirectory(base(), true);
  EXPECT_TRUE(QFileInfo::exists(base() + "/later.json"));
}

TEST_F(TenantScopedDirectoryTest, ACodeStaysOneFolderInsideBase) {
  const std::pair<QString, QString> cases[] = {
      {"研发部", "研发部"},
      {"a b", "a b"},
      {"x.y", "x.y"},
      {"..", "__"},
      {".", "_"},
      {"a/b", "a_b"},
      {"../../etc", "______etc"},
      {QString::fromUtf8("..\0x", 4), "___x"},
      {"  ", "_none"},
  };
  const auto config = makeManager();
  for (const auto& [code, folderName] : cases) {
    config->setTenantCode(code);
    const QString folder = config->tenantScopedDirectory(base(), false);
    EXPECT_EQ(folder, base() + "/" + folderName) << code.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << code.toStdString();
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(),
              QDir(base()).canonicalPath() + "/" + folderName);
  }
}

TEST_F(TenantScopedDirectoryTest, ACodeTooLongForAFolderNameGetsAHashedFolderOfItsOwn) {
  const auto config = makeManager();
  const QString longCode = QString(100, QChar(u'部'));  // 300 UTF-8 bytes
  const QString otherCode = QString(99, QChar(u'部')) + QStringLiteral("x");
  config->setTenantCode(longCode);
  const QString folder = config->tenantScopedDirectory(base(), false);
  EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(base()).absoluteFilePath());
  EXPECT_LE(QFileInfo(folder).fileName().toUtf8().size(), 200);
  config->setTenantCode(otherCode);
  EXPECT_NE(config->tenantScopedDirectory(base(), false), folder);
  // At the limit the code is still the folder's name.
  const QString atLimit = QString(200, QLatin1Char('a'));
  config->setTenantCode(atLimit);
  EXPECT_EQ(config->tenantScopedDirectory(base(), false), base() + "/" + atLimit);
}

TEST_F(ConfigManagerTest, ThumbnailsAreCachedPerSizeAtTwiceThePointSize) {
  const auto config = makeManager();
  config->setTenantCode(QString("acme"));
  EXPECT_TRUE(config->avatarThumbnail(30).isNull());

  writeFile(avatarFile("acme"), pngBytes(Qt::red, {20, 10}));
  const QImage small = config->avatarThumbnail(30);
  const QImage large = config->avatarThumbnail(32);
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(small.size(), QSize(60, 60));
  EXPECT_EQ(small.devicePixelRatio(), 2.0);
  EXPECT_EQ(large.size(), QSize(64, 64));
  // The wide image is stretched over the whole square.
  EXPECT_EQ(small.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(small.pixelColor(59, 59), QColor(Qt::red));
  EXPECT_EQ(config->avatarThumbnail(30.7).cacheKey(), small.cacheKey());
  EXPECT_NE(large.cacheKey(), small.cacheKey());
}

TEST_F(ConfigManagerTest, AvatarFilesAreDecodedByTheirContent) {
  const auto config = makeManager();
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  writeFile(avatarFile("_none"), jpeg);
  EXPECT_EQ(config->cachedAvatarImage().size(), QSize(8, 8));
}

TEST(RenderImageAtScreenScale, DrawsAtLeastAtScaleTwoAndRoundsHalvesUp) {
  // The offscreen screen reports a ratio of 1, below the floor of 2.
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::green);
  EXPECT_EQ(renderImageAtScreenScale(image, 10).size(), QSize(20, 20));
  EXPECT_EQ(renderImageAtScreenScale(image, 0.25).size(), QSize(1, 1));
  for (double points : {0.2, 0.0, -3.0, std::nan("")})
    EXPECT_TRUE(renderImageAtScreenScale(image, points).isNull()) << points;
}

class AvatarDownloadTest : public ConfigManagerTest {
 protected:
  void SetUp() override {
    ConfigManagerTest::SetUp();
    ASSERT_TRUE(service_.start());
  }
  QString url(const QString& path) const { return service_.baseURL() + path; }

  FakeService service_;
  QSignalSpy finished_{&sharedNetworkSession(), &QNetworkAccessManager::finished};
};

TEST_F(AvatarDownloadTest, AnImageReplyReplacesTheAvatarAndRefreshesThumbnails) {
  const auto config = makeManager();
  config->setTenantCode(QString("acme"));
  writeFile(avatarFile("acme"), pngBytes(Qt::blue));
  EXPECT_EQ(config->avatarThumbnail(30).pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(config->avatarThumbnail(32).pixelColor(0, 0), QColor(Qt::blue));
  QSignalSpy versions(config.get(), &ConfigManager::avatarVersionChanged);

  const QByteArray red = pngBytes(Qt::red);
  service_.on("GET", "/avatar/me.png", FakeReply::raw(200, red, "image/png"));
  config->downloadAvatar(url("/avatar/me.png"));
  ASSERT_TRUE(waitUntil([&] { return config->avatarVersion() == 1; }));

  EXPECT_EQ(versions.size(), 1);
  EXPECT_EQ(readFile(avatarFile("acme")), red);
  EXPECT_EQ(config->avatarThumbnail(30).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(config->avatarThumbnail(32).pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(QDir(ConfigManager::avatarsDirectory()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"avatar_acme.png"}));
  EXPECT_TRUE(newLogMessages().contains("✓ 头像已缓存到本地（租户 acme）"));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_FALSE(requests.first().hasHeader("Authorization"));
}

TEST_F(AvatarDownloadTest, AnythingButATwoHundredImageKeepsTheOldAvatar) {
  const QByteArray old = pngBytes(Qt::blue);
  const std::pair<const char*, FakeReply> cases[] = {
      {"404 with an image", FakeReply::raw(404, pngBytes(Qt::red), "image/png")},
      {"500 without a body", FakeReply::raw(500, "")},
      {"200 with a page", FakeReply::raw(200, "<html>gone</html>", "text/html")},
      {"200 without a body", FakeReply::raw(200, "", "image/png")},
      {"300 with an image", FakeReply::raw(300, pngBytes(Qt::red), "image/png")},
  };
  const auto config = makeManager();
  writeFile(avatarFile("_none"), old);
  for (const auto& [name, reply] : cases) {
    service_.on("GET", "/avatar.png", reply);
    finished_.clear();
    config->downloadAvatar(url("/avatar.png"));
    ASSERT_TRUE(waitUntil([&] { return finished_.size() == 1; })) << name;
    EXPECT_EQ(config->avatarVersion(), 0) << name;
    EXPECT_EQ(readFile(avatarFile("_none")), old) << name;
  }
}

TEST_F(AvatarDownloadTest, AnAvatarPastTheSizeCapIsNotStored) {
  // A valid image that decodes whatever trails it, padded past the cap.
  QByteArray padded = pngBytes(Qt::red);
  padded.append(QByteArray(ReplySizeCap::defaultMaxBytes, '\0'));
  ASSERT_FALSE(QImage::fromData(padded).isNull());
  service_.on("GET", "/huge.png", FakeReply::raw(200, padded, "image/png"));
  const auto config = makeManager();
  config->downloadAvatar(url("/huge.png"));
  ASSERT_TRUE(waitUntil([&] { return finished_.size() == 1; }));
  EXPECT_EQ(config->avatarVersion(), 0);
  EXPECT_FALSE(QFileInfo::exists(avatarFile("_none")));
}

TEST_F(AvatarDownloadTest, AnAvatarOfThePreviousOwnerIsNotStored) {
  const std::pair<const char*, std::function<void(ConfigManager&)>> changes[] = {
      {"sign-out", [](ConfigManager& config) { config.clearIdentity(); }},
      {"another user signs in",
       [](ConfigManager& config) { config.setUserUnionId(QString("union-b")); }},
      {"team switch", [](ConfigManager& config) { config.setTenantCode(QString("other")); }},
  };
  service_.on("GET", "/a.png",
              FakeReply::raw(200, pngBytes(Qt::red), "image/png")
                  .withDelay(std::chrono::milliseconds(300)));
  const auto config = makeManager();
  config->setTenantCode(QString("acme"));
  for (const auto& [name, changeUser] : changes) {
    config->setUserUnionId(QString("union-a"));
    config->setTenantCode(QString("acme"));
    finished_.clear();
    const qsizetype sent = service_.requests().size();
    config->downloadAvatar(url("/a.png"));
    ASSERT_TRUE(service_.waitForRequests(sent + 1)) << name;
    changeUser(*config);
    ASSERT_TRUE(waitUntil([&] { return finished_.size() == 1; })) << name;
    EXPECT_EQ(config->avatarVersion(), 0) << name;
    EXPECT_FALSE(QFileInfo::exists(avatarFile("acme"))) << name;
    EXPECT_FALSE(QFileInfo::exists(avatarFile("other"))) << name;
  }
}

TEST_F(AvatarDownloadTest, OnlyHttpURLsAreFetched) {
  const QString local = scratch_.filePath("local.png");
  writeFile(local, pngBytes(Qt::red));
  const auto config = makeManager();
  config->setTenantCode(QString("a"));
  for (const QString& address :
       {QUrl::fromLocalFile(local).toString(),
        QString("data:image/png;base64,") + pngBytes(Qt::red).toBase64(),
        QString("ftp://127.0.0.1/a.png"), QString("not a url"), QString("")})
    config->downloadAvatar(address);

  config->setTenantCode(QString("b"));
  service_.on("GET", "/b.png", FakeReply::raw(200, pngBytes(Qt::blue), "image/png"));
  config->downloadAvatar(url("/b.png"));
  ASSERT_TRUE(waitUntil([&] { return config->avatarVersion() == 1; }));
  EXPECT_EQ(finished_.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(avatarFile("a")));
  EXPECT_TRUE(QFileInfo::exists(avatarFile("b")));
}

}  // namespace
