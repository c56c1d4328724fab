#include "platform/SettingsStore.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QString storeFile() {
  return temporaryHome() + "/settings.ini";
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

}  // namespace
