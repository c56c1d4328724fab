#include "platform/SettingsStore.h"
#include "platform/WriteFailure.h"

#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString storeFile() {
  return temporaryHome() + "/settings.ini";
}

QByteArray settingsBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names in the store's folder, its own file's among them.
QStringList namesBeside(const QString& file) {
  return QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(SettingsStore, KeysHoldingSeparatorsStaySingleKeys) {
  const QStringList keys = {"cached_feature_config_a/b", "tenant\\code", "100%/2F", "plain.key"};
  {
    SettingsStore store(storeFile());
    for (int i = 0; i < keys.size(); ++i) store.setValue(keys[i], i);
    store.sync();
  }
  SettingsStore reopened(storeFile());
  QStringList stored = reopened.keys();
  stored.sort();
  QStringList expected = keys;
  expected.sort();
  EXPECT_EQ(stored, expected);
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(reopened.value(keys[i]).toInt(), i);
  // No key became a group of another key.
  EXPECT_FALSE(reopened.contains("cached_feature_config_a"));
}

TEST(SettingsStore, RemoveAndDefaultsAndChangeSignal) {
  SettingsStore store(storeFile());
  QSignalSpy changed(&store, &SettingsStore::valueChanged);
  EXPECT_EQ(store.value("missing", 7).toInt(), 7);
  store.setValue("app.theme.mode", "dark");
  EXPECT_TRUE(store.contains("app.theme.mode"));
  store.remove("app.theme.mode");
  store.remove("app.theme.mode");  // removing a missing key changes nothing
  EXPECT_FALSE(store.contains("app.theme.mode"));
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toString(), "app.theme.mode");
}

TEST(SettingsStore, ChangesReachTheFileOnTheNextTurnOfTheEventLoopAndNothingElseStays) {
  SettingsStore store(storeFile());
  store.setValue("app.theme.mode", "dark");
  ASSERT_TRUE(waitUntil([] { return settingsBytes(storeFile()).contains("app.theme.mode=dark"); }));
  EXPECT_EQ(namesBeside(storeFile()), QStringList{"settings.ini"});
  store.setValue("app.theme.mode", "light");
  EXPECT_FALSE(store.sync());
  EXPECT_TRUE(settingsBytes(storeFile()).contains("app.theme.mode=light"));
  EXPECT_EQ(namesBeside(storeFile()), QStringList{"settings.ini"});
}

TEST(SettingsStore, HeldChangesWaitInMemoryUntilReleased) {
  SettingsStore store(storeFile());
  store.holdWrites();
  store.setValue("diag.install_id", "a");
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(settingsBytes(storeFile()), "<missing>");
  EXPECT_EQ(store.value("diag.install_id").toString(), "a");
  store.releaseWrites();
  ASSERT_TRUE(waitUntil([] { return settingsBytes(storeFile()).contains("diag.install_id=a"); }));
  // A held change is still written by sync().
  store.holdWrites();
  store.setValue("diag.install_id", "b");
  EXPECT_FALSE(store.sync());
  EXPECT_TRUE(settingsBytes(storeFile()).contains("diag.install_id=b"));
}

TEST(SettingsStore, StoresOfOneFileShareItAndAnotherProgramsChangesAreKept) {
  SettingsStore first(storeFile());
  first.setValue("a", 1);
  ASSERT_FALSE(first.sync());
  SettingsStore second(storeFile());
  EXPECT_EQ(second.value("a").toInt(), 1);
  second.setValue("b", 2);
  EXPECT_EQ(first.value("b").toInt(), 2);
  ASSERT_FALSE(second.sync());

  // Another program adds a key; the next write merges it instead of dropping it.
  QFile file(storeFile());
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("c=3\n");
  file.close();
  first.setValue("d", 4);
  ASSERT_FALSE(first.sync());
  SettingsStore reopened(storeFile());
  QStringList keys = reopened.keys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"a", "b", "c", "d"}));
}

// The app's settings name the user's folders and accounts: the file is 0600 whatever the umask
// gives, and the app's settings folder 0700.
TEST(SettingsStore, TheAppsSettingsAreTheUsersAlone) {
  const mode_t umask = ::umask(022);
  {
    SettingsStore store(SettingsStore::appFilePath());
    store.setValue("last_folder", "/home/someone/合同");
    ASSERT_EQ(store.sync(), std::nullopt);
  }
  ::umask(umask);
  const auto mode = [](const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(SettingsStore::appFilePath()), 0600u);
  EXPECT_EQ(mode(QFileInfo(SettingsStore::appFilePath()).path()), 0700u);
}

TEST(SettingsStore, ALinkedFileIsWrittenWhereItPoints) {
  const QString target = temporaryHome() + "/dotfiles-settings.ini";
  {
    SettingsStore store(target);
    store.setValue("a", 1);
  }
  ASSERT_TRUE(QFile::link(target, storeFile()));
  {
    SettingsStore store(storeFile());
    EXPECT_EQ(store.value("a").toInt(), 1);
    store.setValue("a", 2);
  }
  EXPECT_TRUE(QFileInfo(storeFile()).isSymLink());
  EXPECT_TRUE(settingsBytes(target).contains("a=2"));
}

class SettingsStoreOnAFullDisk : public FullDiskTest {
 protected:
  QString file() const { return disk().folder() + "/settings.ini"; }
};

TEST_P(SettingsStoreOnAFullDisk, AFailedWriteKeepsTheOldFileAndTheChangesInMemory) {
  SettingsStore store(file());
  store.setValue("app.theme.mode", "dark");
  store.setValue("sidebar.visible", true);
  ASSERT_FALSE(store.sync());
  const QByteArray before = settingsBytes(file());
  ASSERT_TRUE(before.contains("app.theme.mode=dark"));

  disk().fill(room());
  store.setValue("app.theme.mode", "light");
  store.setValue("cached_feature_config_t1", QString(3 * FullDisk::onePage, u'x'));
  const std::optional<QString> error = store.sync();
  // The deferred write of these changes fails the same way, quietly.
  QCoreApplication::processEvents();
  EXPECT_TRUE(error);
  EXPECT_EQ(settingsBytes(file()), before);
  EXPECT_EQ(store.value("app.theme.mode").toString(), "light");
  EXPECT_TRUE(store.sync()) << "still full";
  EXPECT_EQ(settingsBytes(file()), before);
  disk().drain();

  // With room again the next write carries every change.
  EXPECT_FALSE(store.sync());
  SettingsStore reopened(file());
  EXPECT_EQ(reopened.value("app.theme.mode").toString(), "light");
  EXPECT_TRUE(reopened.value("sidebar.visible").toBool());
  EXPECT_EQ(reopened.value("cached_feature_config_t1").toString().size(), 3 * FullDisk::onePage);
  EXPECT_EQ(namesBeside(file()), QStringList{"settings.ini"});
}

TEST_P(SettingsStoreOnAFullDisk, AFailedChangeIsToldAndWrittenOnItsOwnOnceThereIsRoom) {
  SettingsStore store(file());
  store.setWriteRetry(std::chrono::milliseconds(20));
  QSignalSpy failed(&store, &SettingsStore::writeFailed);
  store.setValue("app.theme.mode", "dark");
  ASSERT_FALSE(store.sync());

  disk().fill(room());
  store.setValue("cached_feature_config_t1", QString(3 * FullDisk::onePage, u'x'));
  ASSERT_TRUE(failed.wait(10'000));
  EXPECT_EQ(failed.at(0).at(0).toString(), WriteFailure::shownPath(disk().folder()));
  EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("磁盘已满"));
  // Still full: the store keeps trying, and keeps telling.
  ASSERT_TRUE(failed.wait(10'000));
  EXPECT_EQ(store.value("cached_feature_config_t1").toString().size(), 3 * FullDisk::onePage);

  // Room again, and no change made: the value kept in memory reaches the file.
  disk().drain();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return settingsBytes(file()).contains("cached_feature_config_t1"); }, 10'000));
  const qsizetype toldBefore = failed.count();
  QCoreApplication::processEvents();
  EXPECT_EQ(failed.count(), toldBefore);
  EXPECT_EQ(namesBeside(file()), QStringList{"settings.ini"});
}

TEST(WriteFailure, AFolderUnderHomeIsShownFromTilde) {
  EXPECT_EQ(WriteFailure::shownPath(QDir::homePath() + "/.config/Velto/"),
            QStringLiteral("~/.config/Velto"));
  EXPECT_EQ(WriteFailure::shownPath(QDir::homePath()), QStringLiteral("~"));
  EXPECT_EQ(WriteFailure::shownPath("/var/lib/x"), QStringLiteral("/var/lib/x"));
}

TEST_P(SettingsStoreOnAFullDisk, TheWriteOnTheEventLoopKeepsTheOldFileToo) {
  auto store = std::make_unique<SettingsStore>(file());
  store->setValue("app.theme.mode", "dark");
  ASSERT_FALSE(store->sync());
  const QByteArray before = settingsBytes(file());

  disk().fill(room());
  store->setValue("cached_feature_config_t1", QString(3 * FullDisk::onePage, u'x'));
  QCoreApplication::processEvents();
  EXPECT_EQ(settingsBytes(file()), before);
  store.reset();  // its last write fails as well
  EXPECT_EQ(settingsBytes(file()), before);
  disk().drain();
  EXPECT_EQ(SettingsStore(file()).value("app.theme.mode").toString(), "dark");
}

INSTANTIATE_TEST_SUITE_P(Disks, SettingsStoreOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

}  // namespace
