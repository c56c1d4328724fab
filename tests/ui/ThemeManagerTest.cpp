#include "FakeSystemAppearance.h"
#include "platform/SettingsStore.h"
#include "state/BubbleColor.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class ThemeManagerTest : public testing::Test {
 protected:
  ThemeManagerTest() : settings(directory.filePath(QStringLiteral("settings.ini"))) {}

  // A manager on this test's settings file and fake desktop, its log lines kept in `logs`.
  std::unique_ptr<ThemeManager> makeManager() {
    return std::make_unique<ThemeManager>(settings, system,
                                          [this](const QString& message) { logs.append(message); });
  }

  QTemporaryDir directory;
  SettingsStore settings;
  FakeSystemAppearance system;
  QStringList logs;
};

TEST_F(ThemeManagerTest, WithNothingStoredFollowsADarkDesktop) {
  system.setPrefersDark(true);
  auto manager = makeManager();
  EXPECT_EQ(manager->themeMode(), ThemeMode::automatic);
  EXPECT_TRUE(manager->isDarkMode());
  EXPECT_EQ(&manager->currentTheme(), &Theme::dark());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x141414));
  EXPECT_THAT(logs, ElementsAre(QStringLiteral("初始化完成，模式: 跟随系统，深色: true")));
}

TEST_F(ThemeManagerTest, StoredTextsAreReadExactly) {
  const struct {
    QVariant stored;
    ThemeMode mode;
  } cases[] = {
      {QStringLiteral("light"), ThemeMode::light},
      {QStringLiteral("dark"), ThemeMode::dark},
      {QStringLiteral("auto"), ThemeMode::automatic},
      {QStringLiteral("Dark"), ThemeMode::automatic},
      {QStringLiteral("深色模式"), ThemeMode::automatic},
      {QString(), ThemeMode::automatic},
  };
  for (const auto& c : cases) {
    settings.setValue(ThemeManager::themeModeKey, c.stored);
    EXPECT_EQ(makeManager()->themeMode(), c.mode) << c.stored.toString().toStdString();
  }
  // An unknown text is left as it is until the mode is next chosen.
  settings.setValue(ThemeManager::themeModeKey, QStringLiteral("Dark"));
  makeManager();
  EXPECT_EQ(settings.value(ThemeManager::themeModeKey).toString(), QStringLiteral("Dark"));
}

TEST_F(ThemeManagerTest, TheUsersChoiceWinsOverTheDesktop) {
  system.setPrefersDark(true);
  auto manager = makeManager();
  manager->setThemeMode(ThemeMode::light);
  EXPECT_FALSE(manager->isDarkMode());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF5F5F5));

  logs.clear();
  system.setPrefersDark(false);
  system.setPrefersDark(true);
  EXPECT_FALSE(manager->isDarkMode());
  EXPECT_THAT(logs, IsEmpty());

  manager->setThemeMode(ThemeMode::dark);
  system.setPrefersDark(false);
  EXPECT_TRUE(manager->isDarkMode());
}

TEST_F(ThemeManagerTest, FollowsTheDesktopWhileAutomatic) {
  auto manager = makeManager();
  QSignalSpy themeChanged(manager.get(), &ThemeManager::themeChanged);
  logs.clear();

  system.setPrefersDark(true);
  EXPECT_TRUE(manager->isDarkMode());
  EXPECT_EQ(&manager->currentTheme(), &Theme::dark());
  EXPECT_THAT(
      logs, ElementsAre(QStringLiteral("系统外观变化: 深色"), QStringLiteral("主题已更新: 深色")));
  EXPECT_EQ(themeChanged.count(), 1);

  // The desktop announcing the same preference again changes nothing.
  system.setPrefersDark(true);
  EXPECT_EQ(logs.size(), 2);
  EXPECT_EQ(themeChanged.count(), 1);

  system.setPrefersDark(false);
  EXPECT_FALSE(manager->isDarkMode());
  EXPECT_EQ(logs.last(), QStringLiteral("主题已更新: 浅色"));
}

TEST_F(ThemeManagerTest, ChoosingAModeStoresItThenAppliesIt) {
  auto manager = makeManager();
  QSignalSpy modeChanged(manager.get(), &ThemeManager::themeModeChanged);
  logs.clear();
  manager->setThemeMode(ThemeMode::dark);
  EXPECT_THAT(logs, ElementsAre(QStringLiteral("主题模式已保存: 深色模式"),
                                QStringLiteral("主题已更新: 深色")));
  EXPECT_EQ(modeChanged.count(), 1);

  // Choosing the same mode again stores and applies it again, without announcing a change.
  manager->setThemeMode(ThemeMode::dark);
  EXPECT_EQ(logs.size(), 4);
  EXPECT_EQ(modeChanged.count(), 1);

  // The choice outlives the manager.
  settings.sync();
  SettingsStore reopened(directory.filePath(QStringLiteral("settings.ini")));
  ThemeManager next(reopened, system, [](const QString&) {});
  EXPECT_EQ(next.themeMode(), ThemeMode::dark);
  EXPECT_TRUE(next.isDarkMode());
}

TEST_F(ThemeManagerTest, TogglingStepsThroughTheModesAndStoresEach) {
  auto manager = makeManager();
  QStringList stored;
  for (int i = 0; i < 3; ++i) {
    manager->toggleThemeMode();
    stored.append(settings.value(ThemeManager::themeModeKey).toString());
  }
  EXPECT_THAT(stored,
              ElementsAre(QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("auto")));
  EXPECT_EQ(manager->themeMode(), ThemeMode::automatic);
}

TEST_F(ThemeManagerTest, ToggleFromAnotherThreadRunsOnTheMainThread) {
  auto manager = makeManager();
  std::thread worker([&] { manager->toggleThemeMode(); });
  worker.join();
  EXPECT_EQ(manager->themeMode(), ThemeMode::automatic);
  EXPECT_TRUE(waitUntil([&] { return manager->themeMode() == ThemeMode::light; }));
}

TEST_F(ThemeManagerTest, BubbleColoursFollowTheTheme) {
  auto manager = makeManager();
  manager->setThemeMode(ThemeMode::dark);
  const BubbleThemeColor warning = manager->bubbleColors(BubbleColor::warning);
  EXPECT_EQ(warning.background.rgb(), QColor(0xE65100).rgb());
  EXPECT_NEAR(warning.background.alphaF(), 0.3, 0.005);
  EXPECT_EQ(warning.text, QColor(0xFFB74D));
  manager->setThemeMode(ThemeMode::light);
  const struct {
    BubbleColor kind;
    QColor background;
    QColor text;
  } cases[] = {{BubbleColor::info, QColor(0xE3F2FD), QColor(0x1565C0)},
               {BubbleColor::success, QColor(0xE8F5E9), QColor(0x2E7D32)},
               {BubbleColor::warning, QColor(0xFFF3E0), QColor(0xE65100)},
               {BubbleColor::error, QColor(0xFFEBEE), QColor(0xC62828)}};
  for (const auto& c : cases) {
    EXPECT_EQ(manager->bubbleColors(c.kind).background, c.background) << int(c.kind);
    EXPECT_EQ(manager->bubbleColors(c.kind).text, c.text) << int(c.kind);
  }
}

TEST_F(ThemeManagerTest, PanelBackgroundIsWhiteInLightAndTheBackgroundInDark) {
  auto manager = makeManager();
  manager->setThemeMode(ThemeMode::light);
  EXPECT_EQ(manager->panelBackground(), QColor(Qt::white));
  manager->setThemeMode(ThemeMode::dark);
  EXPECT_EQ(manager->panelBackground(), QColor(0x141414));
}

TEST(ThemeModeTest, LabelsAndStoredTexts) {
  EXPECT_THAT(allThemeModes(),
              ElementsAre(ThemeMode::automatic, ThemeMode::light, ThemeMode::dark));
  QStringList labels;
  QStringList texts;
  for (ThemeMode mode : allThemeModes()) {
    labels.append(themeModeLabel(mode));
    texts.append(themeModeStoredText(mode));
    EXPECT_EQ(themeModeFromLabel(themeModeLabel(mode)), mode);
  }
  EXPECT_THAT(labels, ElementsAre(QStringLiteral("跟随系统"), QStringLiteral("浅色模式"),
                                  QStringLiteral("深色模式")));
  EXPECT_THAT(texts,
              ElementsAre(QStringLiteral("auto"), QStringLiteral("light"), QStringLiteral("dark")));
  EXPECT_EQ(themeModeFromLabel(QStringLiteral("dark")), std::nullopt);
  EXPECT_EQ(themeModeFromStored(std::nullopt), ThemeMode::automatic);
}

}  // namespace
