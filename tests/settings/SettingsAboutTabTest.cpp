// The about section: the identity lines from the build's values and the update panel's five
// states as the update service's values call for them, with the check it starts.
#include "SettingsViewKit.h"

#include "diagnostics/ReleaseNotesBody.h"
#include "settings/native/AboutPrefsTab.h"
#include "settings/native/OpenSourceNoticesView.h"
#include "support/FakeXdgOpen.h"
#include "support/OpaquePixels.h"
#include "support/TestEnvironment.h"
#include "ui/FolderPathSheet.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/ThemeMode.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUrl>

namespace {

using Panel = AboutPrefsTab::Panel;

TEST(SettingsAboutTab, TheIdentityLinesFallBackForMissingBuildValues) {
  const struct {
    const char* version;
    const char* build;
    std::optional<QString> date;
    const char* sha;
    QStringList lines;
  } cases[] = {
      {"2.3.0",
       "230",
       QStringLiteral("2026-12-01"),
       "a1b2c3d",
       {"v2.3.0 (Build 230)", "编译于 2026-12-01", "a1b2c3d"}},
      {"", "230", std::nullopt, "unknown", {"v— (Build 230)", "未知构建"}},
      {"2.3.0", "", QStringLiteral("$(BUILD_DATE)"), "", {"v2.3.0 (Build —)", "未知构建"}},
      {"2.3.0", "230", QString(), "$(SHA)", {"v2.3.0 (Build 230)", "未知构建"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AboutPrefsTab::identityLines(c.version, c.build, c.date, c.sha), c.lines)
        << c.version << c.build;
}

class SettingsAboutTabTest : public SettingsTestBed {};

TEST_F(SettingsAboutTabTest, ThePanelShowsTheFirstOfTheFiveStatesWhoseConditionHolds) {
  const struct {
    const char* what;
    std::function<void(StartedUpdateChecks&)> set;
    Panel panel;
    const char* picture;  // none: no screenshot
  } cases[] = {
      {"nothing to do", [](StartedUpdateChecks&) {}, Panel::idle, "idle"},
      {"checking wins over an error",
       [](StartedUpdateChecks& u) {
         u.setIsChecking(true);
         u.setUpdateError(QStringLiteral("更新包保存失败，请点击「重新下载」重试。"));
       },
       Panel::checking, "checking"},
      {"error", [](StartedUpdateChecks& u) { u.setUpdateError(QStringLiteral("下载失败")); },
       Panel::error, "error"},
      {"ready with a version",
       [](StartedUpdateChecks& u) {
         u.setUpdateReady(true);
         u.setStagedVersion(QStringLiteral("2.4.0"));
         u.setReleaseNotes(QStringLiteral("## 新功能\n- 设置页可离线使用"));
       },
       Panel::ready, "ready"},
      {"ready without a version, downloading",
       [](StartedUpdateChecks& u) {
         u.setUpdateReady(true);
         u.setIsDownloading(true);
         u.setDownloadingVersion(QStringLiteral("2.4.1"));
         u.setDownloadProgress(0.4);
       },
       Panel::downloading, "downloading"},
      {"downloading without a version", [](StartedUpdateChecks& u) { u.setIsDownloading(true); },
       Panel::idle, nullptr},
  };
  for (const auto& c : cases) {
    StartedUpdateChecks service;
    c.set(service);
    EXPECT_EQ(AboutPrefsTab::panelFor(service), c.panel) << c.what;
    const std::unique_ptr<AboutPrefsTab> made(SettingsViewKit::aboutTab(service));
    AboutPrefsTab& tab = *made;
    tab.resize(560, 420);
    tab.show();
    EXPECT_EQ(tab.panel(), c.panel) << c.what;
    if (!c.picture) continue;
    const QString name = QStringLiteral("settings-about-") + QString::fromUtf8(c.picture);
    SettingsViewKit::shoot(tab, name + QStringLiteral("-light"));
    ThemeManager::shared().setThemeMode(ThemeMode::dark);
    SettingsViewKit::shoot(tab, name + QStringLiteral("-dark"));
    ThemeManager::shared().setThemeMode(ThemeMode::light);
  }
}

// The about tab's mark is the app's own icon, the artwork the desktop and the login window show.
TEST_F(SettingsAboutTabTest, TheMarkIsTheAppsIcon) {
  StartedUpdateChecks service;
  const std::unique_ptr<AboutPrefsTab> tab(SettingsViewKit::aboutTab(service));
  tab->resize(560, 420);
  QWidget* mark = nullptr;
  for (QWidget* child : tab->findChildren<QWidget*>())
    if (child->size() == QSize(72, 72) && child->children().isEmpty()) mark = child;
  ASSERT_NE(mark, nullptr);
  const QImage drawn = mark->grab().toImage();
  QImage expected(drawn.size(), QImage::Format_ARGB32);
  expected.fill(Qt::transparent);
  QPainter painter(&expected);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(drawn.width() / 72.0, drawn.height() / 72.0);
  Icons::paintAppIcon(painter, QRectF(0, 0, 72, 72));
  painter.end();
  EXPECT_GT(velto::test::sameOpaqueShare(drawn, expected), 0.99);
}

// The release notes are drawn in the theme's colours: a switch of theme while the panel stands
// draws them as a panel made in the new theme does, not dark text on the dark card.
TEST_F(SettingsAboutTabTest, TheReadyPanelsNotesFollowASwitchOfTheme) {
  StartedUpdateChecks service;
  service.setUpdateReady(true);
  service.setStagedVersion(QStringLiteral("2.4.0"));
  service.setReleaseNotes(QStringLiteral("## 2.4.0\n- 设置页可离线使用"));
  const auto notes = [](AboutPrefsTab& tab) {
    tab.resize(560, 420);
    tab.show();
    QApplication::processEvents();
    const QList<ReleaseNotesBody*> bodies = tab.findChildren<ReleaseNotesBody*>();
    return bodies.isEmpty() ? QImage() : bodies.constLast()->grab().toImage();
  };
  const std::unique_ptr<AboutPrefsTab> switched(SettingsViewKit::aboutTab(service));
  ASSERT_FALSE(notes(*switched).isNull());
  ThemeManager::shared().setThemeMode(ThemeMode::dark);
  const std::unique_ptr<AboutPrefsTab> madeDark(SettingsViewKit::aboutTab(service));
  const QImage expected = notes(*madeDark);
  const bool same = waitUntil([&] { return notes(*switched) == expected; });
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  EXPECT_TRUE(same);
}

TEST_F(SettingsAboutTabTest, CheckingFromThePanelIsNeverUserInitiatedAndThePanelFollows) {
  AboutPrefsTab tab({.updates = updates,
                     .theme = ThemeManager::shared(),
                     .version = QStringLiteral("2.3.0"),
                     .build = QStringLiteral("230"),
                     .buildDate = std::nullopt,
                     .buildSHA = QStringLiteral("unknown"),
                     .retryDownload = {}});
  tab.show();
  KitButton* check = nullptr;
  for (KitButton* button : tab.findChildren<KitButton*>())
    if (button->text() == "检查更新") check = button;
  ASSERT_NE(check, nullptr);
  check->click();
  EXPECT_EQ(updates.checks, QList<bool>{false});
  ASSERT_TRUE(waitUntil([&] { return tab.panel() == Panel::checking; }));
}

// After the hand-off the running version is not the newest: the panel says the package waits to
// be installed, where it lies, with a way to open its folder.
TEST_F(SettingsAboutTabTest, AfterTheHandOffThePanelSaysThePackageWaitsAndWhereItLies) {
  FakeXdgOpen opener;
  StartedUpdateChecks service;
  service.setHandedOverPackage(QStringLiteral("/tmp/velto-x/velto_update_1/velto_2.4.0_amd64.deb"));
  const std::unique_ptr<AboutPrefsTab> tab(SettingsViewKit::aboutTab(service));
  tab->resize(560, 420);
  tab->show();
  const auto texts = [&] {
    QStringList shown;
    for (const QLabel* label : tab->findChildren<QLabel*>())
      if (label->isVisibleTo(tab.get())) shown << label->text();
    return shown;
  };
  EXPECT_EQ(tab->panel(), Panel::idle);
  EXPECT_TRUE(texts().contains("安装包已交给你，安装后重启 Velto"));
  EXPECT_FALSE(texts().contains("已是最新版本"));
  // Where it lies whether or not a file manager showed it: the settings page says the same.
  EXPECT_TRUE(texts().contains("安装包在 /tmp/velto-x/velto_update_1"));
  SettingsViewKit::shoot(*tab, QStringLiteral("settings-about-handed-over-light"));
  ThemeManager::shared().setThemeMode(ThemeMode::dark);
  SettingsViewKit::shoot(*tab, QStringLiteral("settings-about-handed-over-dark"));
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  auto* open = tab->findChild<KitButton*>(QStringLiteral("openHandedOverFolder"));
  ASSERT_TRUE(open);
  open->click();
  ASSERT_TRUE(opener.awaitEnded(1));
  EXPECT_EQ(opener.opened(), QStringList{"/tmp/velto-x/velto_update_1"});
  EXPECT_EQ(tab->findChild<FolderPathSheet*>(), nullptr);
  // With no xdg-open on the machine a sheet says so and shows the path to copy.
  const FakeXdgOpen missing(FakeXdgOpen::Kind::missing);
  // The panel may have been laid out again meanwhile: its button is found anew.
  open = tab->findChild<KitButton*>(QStringLiteral("openHandedOverFolder"));
  ASSERT_TRUE(open);
  open->click();
  ASSERT_TRUE(waitUntil([&] { return tab->findChild<FolderPathSheet*>() != nullptr; }));
  EXPECT_EQ(tab->findChild<FolderPathSheet*>()->pathText()->toPlainText(),
            "/tmp/velto-x/velto_update_1");
  delete tab->findChild<FolderPathSheet*>();
}

TEST_F(SettingsAboutTabTest, OpenSourceLicencesShowEveryShippedPartWithItsLicenceText) {
  AboutPrefsTab tab({.updates = updates,
                     .theme = ThemeManager::shared(),
                     .version = QStringLiteral("2.3.0"),
                     .build = QStringLiteral("230"),
                     .buildDate = std::nullopt,
                     .buildSHA = QStringLiteral("unknown"),
                     .retryDownload = {}});
  tab.show();
  auto* button = tab.findChild<KitButton*>(QStringLiteral("showOpenSourceNotices"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("开源许可"));
  button->click();
  auto* view = tab.findChild<OpenSourceNoticesView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->windowTitle(), QStringLiteral("开源许可"));
  // A window of its own size that the user may make smaller or larger.
  EXPECT_EQ(view->size(), QSize(680, 560));
  EXPECT_LT(view->minimumWidth(), 680);
  EXPECT_EQ(view->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  SettingsViewKit::shoot(*view, QStringLiteral("settings-open-source-notices-light"));
  ThemeManager::shared().setThemeMode(ThemeMode::dark);
  SettingsViewKit::shoot(*view, QStringLiteral("settings-open-source-notices-dark"));
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  const QString text = view->textView()->toPlainText();
  // A page's package, a package published without a licence file, a font, the icon set and a
  // library compiled into the program, each with a line of its licence.
  const struct {
    const char* part;
    const char* licenceLine;
  } cases[] = {
      {"\ndompurify@", "Mozilla Public License"},
      {"\n@fortune-sheet/react@", "Permission is hereby granted, free of charge"},
      {"\n@fontsource/inter@", "SIL OPEN FONT LICENSE"},
      {"\nLucide icons\n", "Lucide Icons and Contributors"},
      {"\ncpp-httplib", "Permission is hereby granted"},
  };
  for (const auto& c : cases) {
    const qsizetype at = text.indexOf(QLatin1String(c.part));
    ASSERT_GE(at, 0) << c.part;
    const qsizetype next = text.indexOf(QString(80, u'='), at + 1);
    EXPECT_TRUE(text.mid(at, next < 0 ? -1 : next - at).contains(QLatin1String(c.licenceLine)))
        << c.part;
  }
}

}  // namespace
