// Per-file identities, recent files and per-file chat tasks in a real preference file, per
// account: keys through links, renewals, limits, moves, removals and malformed values.
#include "OfficeTestFiles.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFiles.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class OfficeAccountStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    home = QDir(temporaryHome()).canonicalPath();
    store = std::make_unique<SettingsStore>(
        home + "/prefs-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".ini");
    acme = {store.get(), "acme", "u1"};
    other = {store.get(), "other", "u1"};
    local = {store.get(), "local", "local"};
  }
  QString home;
  std::unique_ptr<SettingsStore> store;
  OfficeScope acme, other, local;
};

TEST_F(OfficeAccountStoreTest, KeysAreOnePerFileAndAccountAndRenewalStartsAFreshIdentity) {
  ASSERT_TRUE(QDir().mkpath(home + "/docs/sub"));
  ASSERT_TRUE(OfficeTestFiles::writeFile(home + "/docs/a.docx", "x"));
  ASSERT_EQ(::symlink((home + "/docs/a.docx").toUtf8().constData(),
                      (home + "/docs/link.docx").toUtf8().constData()),
            0);
  const QString path = home + "/docs/a.docx";
  const QString base = officeFileBaseKey(path, acme);
  EXPECT_EQ(base, OfficeFiles::contentDigest(("acme\nu1\n" + path).toUtf8()));
  EXPECT_EQ(officeFileBaseKey(home + "/docs/link.docx", acme), base);
  EXPECT_EQ(officeFileBaseKey(home + "/docs/sub/../a.docx", acme), base);
  EXPECT_NE(officeFileBaseKey(path, other), base);
  EXPECT_EQ(local.text(), "local\nlocal");
  EXPECT_EQ(officeDocumentKey(path, acme), base);

  setOfficeDocumentChatSession(path, QStringLiteral("chat-1"), acme);
  setOfficeDocumentChatSession(home + "/docs/b.docx", QStringLiteral("chat-2"), acme);
  EXPECT_EQ(officeDocumentChatSession(path, acme), "chat-1");
  EXPECT_EQ(officeDocumentChatSession(path, other), std::nullopt);

  renewOfficeFileIncarnation(path, acme);
  const QString renewed = officeDocumentKey(path, acme);
  EXPECT_NE(renewed, base);
  EXPECT_EQ(renewed.size(), 64);
  EXPECT_EQ(officeDocumentChatSession(path, acme), std::nullopt);
  EXPECT_EQ(officeDocumentChatSession(home + "/docs/b.docx", acme), "chat-2");
  renewOfficeFileIncarnation(path, acme);
  EXPECT_NE(officeDocumentKey(path, acme), renewed);
  setOfficeDocumentChatSession(home + "/docs/b.docx", QString(), acme);
  EXPECT_EQ(officeDocumentChatSession(home + "/docs/b.docx", acme), std::nullopt);

  // A map with a number inside is ignored on reading and replaced at the next write.
  store->setValue("office.fileIncarnations.v1." + acme.hash(), QVariantMap{{base, 5}});
  EXPECT_EQ(officeDocumentKey(path, acme), base);
}

TEST_F(OfficeAccountStoreTest, RecentFilesAndTaskListsKeepTheirLimitsAndOrder) {
  for (int i = 0; i < 21; ++i) OfficeRecentFiles::recordRecent(acme, QString("/f/%1.docx").arg(i));
  QStringList recent = OfficeRecentFiles::recentFiles(acme);
  ASSERT_EQ(recent.size(), 20);
  EXPECT_EQ(recent.first(), "/f/20.docx");
  EXPECT_FALSE(recent.contains("/f/0.docx"));
  OfficeRecentFiles::recordRecent(acme, "/f/5.docx");
  recent = OfficeRecentFiles::recentFiles(acme);
  EXPECT_EQ(recent.first(), "/f/5.docx");
  EXPECT_EQ(recent.count("/f/5.docx"), 1);
  EXPECT_TRUE(OfficeRecentFiles::recentFiles(other).isEmpty());

  for (int i = 0; i < 51; ++i)
    OfficeRecentFiles::rememberFileTask(acme, "/f/a.docx", QString("t%1").arg(i));
  QStringList tasks = OfficeRecentFiles::fileTasks(acme, "/f/a.docx");
  ASSERT_EQ(tasks.size(), 50);
  EXPECT_EQ(tasks.first(), "t50");
  EXPECT_FALSE(tasks.contains("t0"));
  OfficeRecentFiles::rememberFileTask(acme, "/f/a.docx", "t10");
  EXPECT_EQ(OfficeRecentFiles::fileTasks(acme, "/f/a.docx").first(), "t10");
  EXPECT_TRUE(OfficeRecentFiles::fileTasks(other, "/f/a.docx").isEmpty());

  OfficeRecentFiles::rememberFileTask(acme, "/f/b.docx", "t10");
  OfficeRecentFiles::rememberFileTask(acme, "/f/b.docx", "own");
  OfficeRecentFiles::moveFileTasks(acme, "/f/a.docx", "/f/b.docx");
  tasks = OfficeRecentFiles::fileTasks(acme, "/f/b.docx");
  EXPECT_EQ(tasks.mid(0, 3), (QStringList{"own", "t10", "t50"}));
  EXPECT_EQ(tasks.size(), 51);  // a move applies no limit
  EXPECT_TRUE(OfficeRecentFiles::fileTasks(acme, "/f/a.docx").isEmpty());

  OfficeRecentFiles::rememberFileTask(other, "/f/c.docx", "solo");
  OfficeRecentFiles::removeTaskFromFileTasks(*store, "solo");
  EXPECT_FALSE(
      store->value("office.fileTasks.v1").toMap().contains(officeFileBaseKey("/f/c.docx", other)));
}

TEST_F(OfficeAccountStoreTest, AMalformedTaskEntryCostsOnlyItself) {
  OfficeRecentFiles::rememberFileTask(acme, "/f/a.docx", "kept");
  OfficeRecentFiles::rememberFileTask(other, "/f/b.docx", "also-kept");
  QVariantMap stored = store->value("office.fileTasks.v1").toMap();
  stored.insert("broken", 42);
  stored.insert("mixed", QVariantList{"x", 1});
  store->setValue("office.fileTasks.v1", stored);

  EXPECT_EQ(OfficeRecentFiles::fileTasks(acme, "/f/a.docx"), QStringList{"kept"});
  OfficeRecentFiles::rememberFileTask(acme, "/f/new.docx", "new");
  const QVariantMap after = store->value("office.fileTasks.v1").toMap();
  EXPECT_EQ(after.size(), 3);
  EXPECT_EQ(OfficeRecentFiles::fileTasks(other, "/f/b.docx"), QStringList{"also-kept"});
  EXPECT_EQ(OfficeRecentFiles::fileTasks(acme, "/f/a.docx"), QStringList{"kept"});
  store->setValue("office.fileTasks.v1", "not a map");
  EXPECT_TRUE(OfficeRecentFiles::fileTasks(acme, "/f/a.docx").isEmpty());
}

}  // namespace
