// The skill store against the fake service: the catalogue request and its failure texts, the
// tenant reset, packages unpacked into ~/.velto/skills of the test's HOME (and hostile ones
// refused without writing anything), uninstall, and what this machine reports as loaded.
#include "SkillTestPackages.h"
#include "support/ClientRig.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "workspace/skills/SkillPackage.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

const QString kCatalogTarget = QStringLiteral("/?action=skills_catalog");

SkillCatalogItem catalogItem(const QString& id) {
  SkillCatalogItem made;
  made.id = id;
  made.name = id;
  return made;
}

// Every path under `root`, relative, hidden ones included.
QStringList skillTree(const QString& root) {
  QStringList paths;
  QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) paths.append(QDir(root).relativeFilePath(walk.next()));
  paths.sort();
  return paths;
}

QByteArray readSkillFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class SkillStoreServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    store = std::make_unique<SkillStoreService>(*endpoint, session, *config);
  }

  void fetch() {
    store->fetchCatalog();
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading(); }));
  }
  std::optional<SkillError> install(
      const SkillCatalogItem& skill,
      SkillStoreService::OverUsersOwn over = SkillStoreService::OverUsersOwn::refuse) {
    auto outcome = std::make_shared<std::optional<std::optional<SkillError>>>();
    store->install(
        skill, [outcome](const std::optional<SkillError>& error) { *outcome = error; }, over);
    EXPECT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    return outcome->value_or(SkillError{SkillError::Kind::transport, "no answer"});
  }
  QStringList catalogIds() const {
    QStringList ids;
    for (const SkillCatalogItem& skill : store->catalog()) ids.append(skill.id);
    return ids;
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<SkillStoreService> store;
};

TEST_F(SkillStoreServiceTest, TheCatalogueIsAGetOfItsActionWithTheCommonHeaders) {
  client->setCachedToken(QStringLiteral("tok-1"));
  config->setTenantCode(QStringLiteral("tenant-1"));
  fake.on("GET", kCatalogTarget,
          FakeReply::envelope(
              QJsonObject{{"total", 2},
                          {"skills", QJsonArray{QJsonObject{{"id", "minimal"}, {"name", "Minimal"}},
                                                QJsonObject{{"id", "full"},
                                                            {"name", "Full"},
                                                            {"description", "d"},
                                                            {"icon", QJsonValue::Null},
                                                            {"category", "office"},
                                                            {"version", "2.1.0"},
                                                            {"author", "a"},
                                                            {"tags", QJsonArray{"x", 3}},
                                                            {"packageSize", 2048},
                                                            {"updatedAt", "2024-05-01T08:30:00Z"},
                                                            {"minAgentVersion", "1.4.0"}}}}}));
  fetch();

  ASSERT_EQ(fake.requests().size(), 1);
  const RecordedRequest request = fake.requests().constFirst();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.query.toString(), "action=skills_catalog");
  EXPECT_TRUE(request.body.isEmpty());
  expectCommonHeaders(request, "tok-1", "tenant-1");

  EXPECT_EQ(store->errorMessage(), std::nullopt);
  ASSERT_EQ(catalogIds(), (QStringList{"minimal", "full"}));
  const SkillCatalogItem minimal = store->catalog().at(0);
  EXPECT_EQ(minimal.toJson(), (QJsonObject{{"id", "minimal"},
                                           {"name", "Minimal"},
                                           {"description", ""},
                                           {"icon", "sparkles"},
                                           {"category", ""},
                                           {"version", "1.0.0"},
                                           {"author", ""},
                                           {"tags", QJsonArray()},
                                           {"packageSize", 0},
                                           {"updatedAt", ""},
                                           {"minAgentVersion", "1.0.0"}}));
  const SkillCatalogItem full = store->catalog().at(1);
  EXPECT_EQ(full.icon, "sparkles");  // null
  EXPECT_TRUE(full.tags.isEmpty());  // a number among the tags
  EXPECT_EQ(full.version, "2.1.0");
  EXPECT_EQ(full.packageSize, 2048);
}

TEST_F(SkillStoreServiceTest, EachCatalogueFailureSetsItsTextAndKeepsTheLastCatalogue) {
  const QJsonObject good{{"total", 1},
                         {"skills", QJsonArray{QJsonObject{{"id", "kept"}, {"name", "Kept"}}}}};
  const struct {
    const char* what;
    FakeReply reply;
    QString base;  // null: the fake
    QString message;
  } cases[] = {
      {"item without a name",
       FakeReply::envelope(
           QJsonObject{{"total", 1}, {"skills", QJsonArray{QJsonObject{{"id", "x"}}}}}),
       {},
       "网络错误：数据格式不正确：缺少 data.skills[0].name"},
      {"no total",
       FakeReply::envelope(QJsonObject{{"skills", QJsonArray()}}),
       {},
       "网络错误：数据格式不正确：缺少 data.total"},
      {"not JSON",
       FakeReply::raw(502, "Bad gateway"),
       {},
       "网络错误：数据格式不正确：不是 JSON 对象"},
      {"code as text",
       FakeReply::json(QJsonObject{{"code", "0"}}),
       {},
       "网络错误：数据格式不正确：code 的类型不对"},
      {"code 0 without data", FakeReply::envelope(), {}, "获取 Skill 目录失败"},
      {"a failing code with msg", FakeReply::failure(1, "没有权限"), {}, "获取 Skill 目录失败"},
      {"unusable base address", FakeReply::envelope(good), "not a url", "配置错误：API 地址无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    endpoint->base = QString();
    fake.on("GET", kCatalogTarget, FakeReply::envelope(good));
    fetch();
    ASSERT_EQ(catalogIds(), QStringList{"kept"});

    fake.on("GET", kCatalogTarget, c.reply);
    endpoint->base = c.base;
    fetch();
    EXPECT_EQ(store->errorMessage(), c.message);
    EXPECT_EQ(catalogIds(), QStringList{"kept"});
  }

  // The status is not looked at: the body decides.
  endpoint->base = QString();
  fake.on("GET", kCatalogTarget,
          FakeReply::envelope(QJsonObject{{"total", 0}, {"skills", QJsonArray()}}).withStatus(500));
  fetch();
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  EXPECT_TRUE(catalogIds().isEmpty());

  // A transport failure carries the HTTP client's reason.
  endpoint->base = "http://127.0.0.1:1";
  fetch();
  ASSERT_TRUE(store->errorMessage());
  EXPECT_TRUE(store->errorMessage()->startsWith("网络错误："));
  EXPECT_GT(store->errorMessage()->size(), QString("网络错误：").size());
}

TEST_F(SkillStoreServiceTest, ATenantSwitchEmptiesTheCatalogueAndRaisesTheGeneration) {
  ASSERT_TRUE(QDir().mkpath(SkillsFolder::skillPath("local")));
  ASSERT_TRUE(QFile(SkillsFolder::skillPath("local") + "/skill.yaml").open(QIODevice::WriteOnly));
  store->refreshInstalled();
  fake.on("GET", kCatalogTarget,
          FakeReply::envelope(QJsonObject{
              {"total", 1}, {"skills", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}}}}}));
  fetch();
  fake.on("GET", kCatalogTarget, FakeReply::failure(1, "x"));
  fetch();
  ASSERT_EQ(catalogIds(), QStringList{"a"});
  ASSERT_TRUE(store->errorMessage());

  store->resetForTenantChange();
  EXPECT_TRUE(store->catalog().isEmpty());
  EXPECT_EQ(store->errorMessage(), std::nullopt);
  EXPECT_EQ(store->tenantGeneration(), 1);
  EXPECT_TRUE(store->extraClientCapabilities().isEmpty());
  EXPECT_EQ(store->installedSkillIds(), QSet<QString>{"local"});
}

TEST_F(SkillStoreServiceTest, APackageLandsInTheSkillsFolderUnderTheItemsId) {
  const QString id = "weather report";
  fake.on("GET", "/?action=skills_package",
          skillPackageReply(id, skillZip({{"skill.yaml", "name: weather\n", std::nullopt},
                                          {"run.sh", "#!/bin/bash\necho hi\n", S_IFREG | 0755},
                                          {"lib/", {}, S_IFDIR | 0755},
                                          {"lib/helper.py", "print(1)\n", S_IFREG | 0644}})));
  ASSERT_EQ(install(catalogItem(id)), std::nullopt);

  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().constFirst().method, "GET");
  EXPECT_EQ(fake.requests().constFirst().query.queryItemValue("id"), id);
  expectCommonHeaders(fake.requests().constFirst(), {}, {});
  const QString folder = temporaryHome() + "/.velto/skills/" + id;
  EXPECT_EQ(skillTree(temporaryHome() + "/.velto"),
            (QStringList{"skills", "skills/" + id, "skills/" + id + "/.velto-store.json",
                         "skills/" + id + "/lib", "skills/" + id + "/lib/helper.py",
                         "skills/" + id + "/run.sh", "skills/" + id + "/skill.yaml"}));
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "name: weather\n");
  // The marker tells a skill from the store from one made on this machine.
  EXPECT_EQ(readSkillFile(folder + "/.velto-store.json"),
            R"({"id":"weather report","version":"1.0.0"})");
  EXPECT_EQ(store->storeInstalledSkillIds(), QSet<QString>{id});
  EXPECT_TRUE(QFileInfo(folder + "/run.sh").isExecutable());
  EXPECT_FALSE(QFileInfo(folder + "/lib/helper.py").isExecutable());
  EXPECT_EQ(store->installedSkillIds(), QSet<QString>{id});

  // Installing again replaces the archive's files and keeps the user's own.
  ASSERT_TRUE(QFile(folder + "/notes.txt").open(QIODevice::WriteOnly));
  fake.on("GET", "/?action=skills_package",
          skillPackageReply(id, skillZip({{"skill.yaml", "name: weather v2\n", std::nullopt}})));
  ASSERT_EQ(install(catalogItem(id)), std::nullopt);
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "name: weather v2\n");
  EXPECT_TRUE(QFileInfo::exists(folder + "/notes.txt"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/run.sh"));
  EXPECT_FALSE(skillTree(SkillsFolder::path()).join(' ').contains(".install"));

  ASSERT_EQ(store->uninstall(id), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(store->installedSkillIds().isEmpty());
  EXPECT_EQ(store->uninstall("never-there"), std::nullopt);
}

// An update is staged as a whole folder (the user's files copied in) and takes the old folder's
// place in one exchange: a crash can leave the old skill or the new one, never a mix, and an
// update refused part-way leaves the old skill untouched.
TEST_F(SkillStoreServiceTest, AnUpdateSwapsInAWholeFolderOrLeavesTheOldOne) {
  const QString id = "weather";
  const QString folder = SkillsFolder::skillPath(id);
  fake.on("GET", "/?action=skills_package",
          skillPackageReply(id, skillZip({{"skill.yaml", "name: v1\n", std::nullopt},
                                          {"run.sh", "echo v1\n", S_IFREG | 0755}})));
  ASSERT_EQ(install(catalogItem(id)), std::nullopt);
  QDir().mkpath(folder + "/notes/deep");
  ASSERT_TRUE(QFile(folder + "/notes/deep/mine.txt").open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::link("run.sh", folder + "/mine-link"));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &before), 0);

  fake.on("GET", "/?action=skills_package",
          skillPackageReply(id, skillZip({{"skill.yaml", "name: v2\n", std::nullopt},
                                          {"run.sh", "echo v2\n", S_IFREG | 0755}})));
  ASSERT_EQ(install(catalogItem(id)), std::nullopt);
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new folder took the old one's place";
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "name: v2\n");
  EXPECT_EQ(readSkillFile(folder + "/run.sh"), "echo v2\n");
  EXPECT_TRUE(QFileInfo(folder + "/run.sh").isExecutable());
  EXPECT_TRUE(QFileInfo::exists(folder + "/notes/deep/mine.txt"));
  EXPECT_EQ(QFileInfo(folder + "/mine-link").symLinkTarget(), folder + "/run.sh");
  EXPECT_EQ(skillTree(SkillsFolder::path()).filter(".install").size(), 0);

  // A file of the package where the user keeps a folder: refused, and nothing of v3 is in.
  QDir().mkpath(folder + "/zz");
  fake.on("GET", "/?action=skills_package",
          skillPackageReply(id, skillZip({{"a.md", "v3", std::nullopt},
                                          {"skill.yaml", "name: v3\n", std::nullopt},
                                          {"zz", "v3", std::nullopt}})));
  const QStringList tree = skillTree(folder);
  ASSERT_TRUE(install(catalogItem(id)));
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "name: v2\n");
  EXPECT_EQ(skillTree(folder), tree);
  EXPECT_EQ(skillTree(SkillsFolder::path()).filter(".install").size(), 0);
}

// A skill the user made under the item's id, even one that appears while the package downloads,
// is never unpacked into: the install refuses, or, when asked to, first moves the user's folder
// to the Trash with the record that lets the desktop put it back.
TEST_F(SkillStoreServiceTest, AnInstallNeverUnpacksIntoASkillTheUserMade) {
  const QString id = "sales-digest";
  const QString folder = SkillsFolder::skillPath(id);
  const QByteArray package = skillZip({{"skill.yaml", "name: store\n", std::nullopt}});
  // The user's folder is written as the package request comes in.
  fake.on("GET", "/?action=skills_package", [&](const RecordedRequest&) {
    QDir().mkpath(folder);
    QFile yaml(folder + "/skill.yaml");
    if (yaml.open(QIODevice::WriteOnly)) yaml.write("description: 我自己写的同名技能\n");
    QFile notes(folder + "/NOTES.txt");
    if (notes.open(QIODevice::WriteOnly)) notes.write("mine");
    return skillPackageReply(id, package);
  });
  const std::optional<SkillError> refused = install(catalogItem(id));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, SkillError::Kind::usersOwnSkill);
  EXPECT_EQ(refused->description(), "技能目录里已有你自建的同名技能，未安装");
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "description: 我自己写的同名技能\n");
  EXPECT_FALSE(QFileInfo::exists(folder + "/.velto-store.json"));
  EXPECT_FALSE(store->storeInstalledSkillIds().contains(id));

  ASSERT_EQ(install(catalogItem(id), SkillStoreService::OverUsersOwn::moveToTrash), std::nullopt);
  EXPECT_EQ(readSkillFile(folder + "/skill.yaml"), "name: store\n");
  EXPECT_FALSE(QFileInfo::exists(folder + "/NOTES.txt"));
  EXPECT_TRUE(store->storeInstalledSkillIds().contains(id));
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  EXPECT_EQ(readSkillFile(trash + "/files/" + id + "/skill.yaml"),
            "description: 我自己写的同名技能\n");
  EXPECT_EQ(readSkillFile(trash + "/files/" + id + "/NOTES.txt"), "mine");
  EXPECT_TRUE(
      readSkillFile(trash + "/info/" + id + ".trashinfo")
          .contains("Path=" +
                    QUrl::toPercentEncoding(
                        QFileInfo(SkillsFolder::path()).canonicalFilePath() + "/" + id, "/")));
}

// A kill during an unpack leaves its staging folder; the next start removes every one of them
// (however young: the kill may have come a moment ago) before it takes an install.
TEST_F(SkillStoreServiceTest, StagingFoldersLeftByAKilledInstallGoAtTheNextStart) {
  ASSERT_TRUE(waitUntil([&] { return store->stagingSwept(); })) << "the fixture's own start";
  const QString stale = SkillsFolder::path() + "/.install-Ab12Cd";
  const QString fresh = SkillsFolder::path() + "/.install-Ef34Gh";
  QDir().mkpath(stale + "/lib");
  QDir().mkpath(fresh + "/lib");
  ASSERT_TRUE(QFile(stale + "/lib/big.bin").open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile(fresh + "/lib/big.bin").open(QIODevice::WriteOnly));
  const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), hourAgo, 0), 0);

  const SkillStoreService started(*endpoint, session, *config);
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(stale) && !QFileInfo::exists(fresh); }));
  EXPECT_TRUE(started.installedSkillIds().isEmpty());
}

TEST_F(SkillStoreServiceTest, AHostilePackageWritesNothing) {
  const QString outside =
      QDir::tempPath() + "/velto-skill-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray zeros(SkillPackage::maxUnpackedBytes + 1, '\0');
  const struct {
    const char* what;
    QList<PackedEntry> entries;
  } cases[] = {
      {"a parent component",
       {{"skill.yaml", "x", std::nullopt}, {"../x", "escaped", std::nullopt}}},
      {"a deeper parent", {{"a/../../x", "escaped", std::nullopt}}},
      {"an absolute name", {{"skill.yaml", "x", std::nullopt}, {outside, "escaped", std::nullopt}}},
      {"a link", {{"skill.yaml", "x", std::nullopt}, {"evil", outside.toUtf8(), S_IFLNK | 0777}}},
      {"a device", {{"dev", {}, S_IFCHR | 0644}}},
      {"past the unpacked cap",
       {{"skill.yaml", "x", std::nullopt}, {"big.bin", zeros, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray archive = skillZip(c.entries);
    ASSERT_FALSE(archive.isEmpty());
    fake.on("GET", "/?action=skills_package", skillPackageReply("victim", archive));
    const std::optional<SkillError> error = install(catalogItem("victim"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "解压失败");
    EXPECT_FALSE(QFileInfo::exists(temporaryHome() + "/.velto"));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(store->installedSkillIds().isEmpty());
  }
}

TEST_F(SkillStoreServiceTest, InstallFailuresSayWhatWentWrong) {
  const QByteArray archive = skillZip({{"skill.yaml", "x", std::nullopt}});
  const QString base64 = QString::fromLatin1(archive.toBase64());
  const auto withPackage = [](const QString& text) {
    return FakeReply::envelope(QJsonObject{{"id", "s"}, {"package", text}, {"size", 1}});
  };
  const struct {
    const char* what;
    FakeReply reply;
    QString description;
  } cases[] = {
      {"a failing code without msg", FakeReply::json(QJsonObject{{"code", 1}}),
       "下载失败：未知错误"},
      {"a failing code with msg", FakeReply::failure(7, "已下架"), "下载失败：已下架"},
      {"code 0 without data", FakeReply::json(QJsonObject{{"code", 0}}), "下载失败：未知错误"},
      {"a line break in the package", withPackage(base64.left(8) + "\n" + base64.mid(8)),
       "Skill 包格式错误"},
      {"padding left off",
       withPackage("QUJD"
                   "QQ"),
       "Skill 包格式错误"},
      {"not a zip archive", withPackage(QString::fromLatin1(QByteArray("plain text").toBase64())),
       "解压失败"},
      {"data without size", FakeReply::envelope(QJsonObject{{"id", "s"}, {"package", base64}}),
       "数据格式不正确：缺少 data.size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("GET", "/?action=skills_package", c.reply);
    const std::optional<SkillError> error = install(catalogItem("s"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), c.description);
    EXPECT_FALSE(QFileInfo::exists(temporaryHome() + "/.velto"));
  }
}

// An install belongs to the owner who asked for it: a package that comes after a tenant switch
// is not unpacked, and an unpack that ends after one is not reported as done.
TEST_F(SkillStoreServiceTest, AnInstallOfAnEarlierOwnerIsDropped) {
  ASSERT_TRUE(waitUntil([&] { return store->stagingSwept(); }));
  const QByteArray archive = skillZip({{"skill.yaml", "name: old\n", std::nullopt}});
  config->setTenantCode(QStringLiteral("tenant-1"));
  const auto install = [&](const QString& id) {
    auto outcome = std::make_shared<std::optional<std::optional<SkillError>>>();
    store->install(catalogItem(id),
                   [outcome](const std::optional<SkillError>& error) { *outcome = error; });
    return outcome;
  };
  const auto kindOf = [](const std::optional<std::optional<SkillError>>& outcome) {
    return outcome && *outcome ? std::optional((*outcome)->kind) : std::nullopt;
  };

  // The switch comes while the service still holds the package back.
  auto gate = std::make_shared<StreamGate>();
  const auto opened = qScopeGuard([gate] { gate->open(); });
  fake.on("GET", "/?action=skills_package", [gate, archive](const RecordedRequest&) {
    gate->pass();
    return skillPackageReply("early", archive);
  });
  const auto early = install("early");
  ASSERT_TRUE(fake.waitForRequests(1));
  config->setTenantCode(QStringLiteral("tenant-2"));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return early->has_value(); }));
  EXPECT_EQ(kindOf(*early), SkillError::Kind::superseded);
  EXPECT_FALSE(QFileInfo::exists(SkillsFolder::skillPath("early")));

  // The switch comes once the package is in and unpacking: the skill is on disk, and listed,
  // but its install does not complete as done for the next owner.
  fake.on("GET", "/?action=skills_package", skillPackageReply("late", archive));
  QObject::connect(
      &session, &QNetworkAccessManager::finished, &session,
      [&] { config->setTenantCode(QStringLiteral("tenant-3")); }, Qt::QueuedConnection);
  const auto late = install("late");
  ASSERT_TRUE(waitUntil([&] { return late->has_value(); }));
  EXPECT_EQ(kindOf(*late), SkillError::Kind::superseded);
  EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("late") + "/skill.yaml"));
  EXPECT_EQ(store->installedSkillIds(), QSet<QString>{"late"});
}

// A package at the packed cap is a reply of more than 8 MiB once in base64 and its envelope:
// it installs, it is not cut off as an oversized transfer.
TEST_F(SkillStoreServiceTest, APackageAtThePackedCapInstalls) {
  QRandomGenerator noise(7);
  QByteArray filler(SkillPackage::maxPackedBytes - 1024, Qt::Uninitialized);
  noise.fillRange(reinterpret_cast<quint32*>(filler.data()), filler.size() / 4);
  QByteArray archive;
  // Random bytes do not compress: the archive grows with the file one for one, less its framing.
  for (int round = 0; round < 3 && archive.size() != SkillPackage::maxPackedBytes; ++round) {
    archive = skillZip({{"skill.yaml", "name: large\n", std::nullopt}, {"data.bin", filler, {}}});
    ASSERT_FALSE(archive.isEmpty());
    filler.resize(filler.size() + (SkillPackage::maxPackedBytes - archive.size()));
  }
  ASSERT_EQ(archive.size(), SkillPackage::maxPackedBytes);
  fake.on("GET", "/?action=skills_package", skillPackageReply("large", archive));

  ASSERT_EQ(install(catalogItem("large")), std::nullopt);
  EXPECT_EQ(store->installedSkillIds(), QSet<QString>{"large"});
}

TEST_F(SkillStoreServiceTest, NoRequestGoesOutForABadIdOrAnAddressWithoutTls) {
  for (const char* id : {"../x", "a/b", "", "..", "."}) {
    const std::optional<SkillError> error = install(catalogItem(id));
    ASSERT_TRUE(error) << id;
    EXPECT_EQ(error->kind, SkillError::Kind::invalidId) << id;
  }
  EXPECT_EQ(store->uninstall("../x"), QString("Skill 标识无效"));

  endpoint->base = "http://skills.example.com";
  const std::optional<SkillError> plain = install(catalogItem("weather"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->description(), "Skill 下载地址无效");
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(temporaryHome() + "/.velto"));
}

TEST_F(SkillStoreServiceTest, TheMachineReportsItsBuiltInAndInstalledSkills) {
  const QString folder = SkillsFolder::skillPath("weather");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile yaml(folder + "/skill.yaml");
  ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
  yaml.write("name: weather\ndescription: Look up the weather\n");
  yaml.close();

  const QList<LoadedSkillInfo> loaded = store->loadedSkillsOnThisMachine();
  ASSERT_EQ(loaded.size(), 13);
  EXPECT_EQ(loaded.first(), (LoadedSkillInfo{"velto_native", "", "go_builtin"}));
  EXPECT_EQ(loaded.at(3), (LoadedSkillInfo{"exec", "", "go_builtin"}));
  EXPECT_EQ(loaded.last(), (LoadedSkillInfo{"weather", "Look up the weather", "user"}));
}

}  // namespace
