// The native settings offscreen: the section list, jumps and the scroll rule of the settings
// view, the general tab's rows over the app's real state, and the page view's section names.
#include "SettingsViewKit.h"

#include "agent/computer-use/DesktopApplication.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "settings/native/AboutPrefsTab.h"
#include "settings/native/GeneralPrefsTab.h"
#include "settings/native/PreferencesView.h"
#include "settings/page/SettingsPageView.h"
#include "ui/KitButton.h"
#include "ui/PelkoPillButton.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

using Tab = PreferencesView::Tab;

class SettingsNativeViewsTest : public SettingsTestBed {
 protected:
  void TearDown() override {
    view.reset();
    setTheme(false);
    SettingsTestBed::TearDown();
  }

  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  static void shootBoth(QWidget& widget, const QString& name) {
    SettingsViewKit::shoot(widget, name + QStringLiteral("-light"));
    setTheme(true);
    SettingsViewKit::shoot(widget, name + QStringLiteral("-dark"));
    setTheme(false);
  }

  GeneralPrefsTab* makeGeneral() { return SettingsViewKit::generalTab(*this); }

  // The settings view over the rig with the general and keys tabs, shown offscreen.
  PreferencesView& showPreferences() {
    fake.on("GET", "/api/cli/keys",
            FakeReply::envelope(QJsonObject{{"list", QJsonArray{}},
                                            {"revoked", QJsonArray{}},
                                            {"revokedTotal", 0},
                                            {"tenantCode", "tenant-1"}}));
    auto* made = new PreferencesView({
        .state = *state,
        .theme = ThemeManager::shared(),
        .updates = updates,
        .content = [this](Tab tab) -> QWidget* {
          if (tab == Tab::general) return makeGeneral();
          if (tab == Tab::about && withAbout) return SettingsViewKit::aboutTab(updates);
          if (tab == Tab::cliKeys)
            return new CliKeysPrefsTab(*keys, ThemeManager::shared(),
                                       QStringLiteral("https://cli.velto.test/tq-cli"));
          return nullptr;
        },
        .openPersonaPage = [this](const QString& route) { opened << QUrl(route); },
    });
    view.reset(made);
    made->resize(900, 640);
    made->show();
    QApplication::processEvents();
    return *made;
  }

  // Once the replaced about panel is gone, the column is where it was, on the about block.
  static void expectColumnStayedAtAbout(PreferencesView& preferences, int value) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(preferences.scrollArea()->verticalScrollBar()->value(), value);
    EXPECT_EQ(preferences.selectedTab(), Tab::about);
  }

  std::unique_ptr<QWidget> view;
  bool withAbout = false;
};

TEST(SettingsSectionNames, JumpNamesAliasesAndRetiredNamesFollowTheirTables) {
  const struct {
    const char* name;
    std::optional<Tab> native;
    std::optional<QString> page;
  } cases[] = {
      {"about", Tab::about, "about"},
      {"ABOUT", Tab::about, "about"},
      {"关于", Tab::about, "about"},
      {"logs", Tab::diagnostics, "logs"},
      {"日志", std::nullopt, "logs"},
      {"about ", std::nullopt, "general"},
      {"cliKeys", Tab::cliKeys, "cliKeys"},
      {"CLIKEYS", Tab::cliKeys, "cliKeys"},
      {"AI 工具接入", Tab::cliKeys, "cliKeys"},
      {"ai 工具接入", std::nullopt, "cliKeys"},
      {"integrations", Tab::general, "integrations"},
      {"应用与浏览器", std::nullopt, "integrations"},
      {"schedules", Tab::schedules, "schedules"},
      {"定时任务", Tab::schedules, "schedules"},
      {"nowhere", std::nullopt, "general"},
      {"记忆", std::nullopt, std::nullopt},
      {"Memory", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(PreferencesView::jumpTarget(name), c.native) << c.name;
    EXPECT_EQ(SettingsPageView::pageSection(name), c.page) << c.name;
  }
  EXPECT_TRUE(PreferencesView::isRetired(QStringLiteral("MEMORY")));
  EXPECT_FALSE(PreferencesView::isRetired(QStringLiteral("about")));

  EXPECT_EQ(SettingsPageView::sectionOfPath(QStringLiteral("/settings?section=logs")), "logs");
  EXPECT_EQ(SettingsPageView::sectionOfPath(QStringLiteral("/settings")), "general");
  EXPECT_EQ(SettingsPageView::sectionOfPath(QStringLiteral("/settings?section=")), "general");
}

TEST(SettingsScrollSync, TheLastBlockWithinFortyOfTheTopIsSelected) {
  const QList<Tab> visible = {Tab::general, Tab::cliKeys, Tab::diagnostics, Tab::about};
  const struct {
    const char* what;
    QMap<Tab, qreal> tops;
    std::optional<Tab> selected;
  } cases[] = {
      {"at rest", {{Tab::general, 20}, {Tab::cliKeys, 700}, {Tab::about, 1400}}, Tab::general},
      {"exactly forty", {{Tab::general, -600}, {Tab::cliKeys, 40}}, Tab::cliKeys},
      {"forty and a half", {{Tab::general, -600}, {Tab::cliKeys, 40.5}}, Tab::general},
      {"scrolled past two",
       {{Tab::general, -900}, {Tab::cliKeys, -200}, {Tab::about, 10}},
       Tab::about},
      {"none above", {{Tab::cliKeys, 300}}, Tab::general},
      {"no tops", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PreferencesView::tabAtTop(visible, c.tops), c.selected) << c.what;
  EXPECT_EQ(PreferencesView::tabAtTop({}, {{Tab::general, 0}}), std::nullopt);
}

TEST_F(SettingsNativeViewsTest, TheSidebarFollowsTheTaskBoardFlagAndJumpsSelectTheirSection) {
  EXPECT_EQ(PreferencesView::visibleTabs(state->featureConfig()),
            (QList<Tab>{Tab::general, Tab::cliKeys, Tab::diagnostics, Tab::about}));
  tasksBoardOff();
  EXPECT_EQ(PreferencesView::visibleTabs(state->featureConfig()),
            (QList<Tab>{Tab::general, Tab::cliKeys, Tab::schedules, Tab::diagnostics, Tab::about}));
  state->setFeatureConfig(FeatureConfig::empty());

  PreferencesView& prefs = showPreferences();
  EXPECT_EQ(prefs.shownTabs(), (QList<Tab>{Tab::general, Tab::cliKeys}));
  EXPECT_EQ(prefs.selectedTab(), Tab::general);
  shootBoth(prefs, QStringLiteral("settings-general"));

  // A jump written while the view shows is consumed at once and scrolls the keys to the top.
  state->setPreferencesJumpTab(QStringLiteral("CLI"));
  EXPECT_EQ(state->preferencesJumpTab(), std::nullopt);
  EXPECT_EQ(prefs.selectedTab(), Tab::cliKeys);
  EXPECT_TRUE(prefs.scrollSyncSuppressed());
  ASSERT_TRUE(waitUntil([&] {
    return !prefs.scrollSyncSuppressed() && prefs.sectionTops().value(Tab::cliKeys) <= 40;
  }));
  EXPECT_EQ(prefs.selectedTab(), Tab::cliKeys);
  shootBoth(prefs, QStringLiteral("settings-clikeys"));

  // Scrolling by hand back to the top moves the highlight back.
  prefs.scrollArea()->verticalScrollBar()->setValue(0);
  EXPECT_EQ(prefs.selectedTab(), Tab::general);

  // A retired name opens the persona page; an unknown one or a hidden section does nothing.
  for (const char* name : {"记忆", "nowhere", "schedules"}) {
    state->setPreferencesJumpTab(QString::fromUtf8(name));
    EXPECT_EQ(state->preferencesJumpTab(), std::nullopt) << name;
    EXPECT_EQ(prefs.selectedTab(), Tab::general) << name;
  }
  EXPECT_EQ(opened, (QList<QUrl>{QUrl("/persona?tab=understanding")}));

  // The close button closes the settings.
  state->setShowingPreferences(true);
  auto* close = prefs.findChild<QAbstractButton*>(QStringLiteral("closeSettings"));
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(state->showingPreferences());
}

TEST_F(SettingsNativeViewsTest, TheGeneralTabReadsTheRealConnectionAndFeishuStates) {
  EXPECT_EQ(GeneralPrefsTab::connectionDot(QStringLiteral("已连接")), GeneralPrefsTab::Dot::green);
  EXPECT_EQ(GeneralPrefsTab::connectionDot(QStringLiteral("未连接")), GeneralPrefsTab::Dot::red);
  EXPECT_EQ(GeneralPrefsTab::connectionDot(QStringLiteral("检查中")), GeneralPrefsTab::Dot::grey);

  using Tone = GeneralPrefsTab::FeishuRow::Tone;
  const struct {
    bool checked, available, authorized;
    const char* status;
    Tone tone;
    const char* button;
    bool primary, enabled;
  } feishu[] = {
      {false, true, true, "检查中…", Tone::secondary, "去授权", true, true},
      {true, false, false, "当前团队未接入飞书 · 无需授权", Tone::secondary, "去授权", false,
       false},
      {true, true, true, "已授权 · 消息 / 任务 / 日历等能力可用", Tone::green, "重新授权", false,
       true},
      {true, true, false, "未授权 · 飞书相关能力不可用", Tone::orange, "去授权", true, true},
  };
  for (const auto& c : feishu) {
    const auto row = GeneralPrefsTab::feishuRow(c.checked, c.available, c.authorized);
    EXPECT_EQ(row.status, QString::fromUtf8(c.status));
    EXPECT_EQ(row.tone, c.tone) << c.status;
    EXPECT_EQ(row.button, QString::fromUtf8(c.button)) << c.status;
    EXPECT_EQ(row.primaryButton, c.primary) << c.status;
    EXPECT_EQ(row.enabled, c.enabled) << c.status;
  }
  EXPECT_EQ(GeneralPrefsTab::feishuRow(true, false, false).help,
            "当前团队未绑定飞书应用，飞书相关能力在此团队不可用");

  auto* tab = makeGeneral();
  view.reset(tab);
  tab->resize(640, 1200);
  tab->show();
  const auto connection = [&] {
    return tab->findChild<QLabel*>(QStringLiteral("connectionText"))->text();
  };
  const auto dot = [&] {
    return tab->findChild<QWidget*>(QStringLiteral("connectionDot"))->property("dot").toInt();
  };
  // Offline reads as such, never as connected.
  const struct {
    ServiceStatus status;
    bool chat;
    const char* text;
    GeneralPrefsTab::Dot dot;
  } states[] = {
      {ServiceStatus::unknown, false, "检查中", GeneralPrefsTab::Dot::grey},
      {ServiceStatus::error, false, "未连接", GeneralPrefsTab::Dot::red},
      {ServiceStatus::normal, false, "已连接", GeneralPrefsTab::Dot::green},
      {ServiceStatus::error, true, "已连接", GeneralPrefsTab::Dot::green},
  };
  for (const auto& c : states) {
    chatConnected = c.chat;
    state->setRemoteServiceStatus(c.status);
    tab->refreshConnection();
    EXPECT_EQ(connection(), QString::fromUtf8(c.text));
    EXPECT_EQ(dot(), int(c.dot)) << c.text;
  }

  // The Feishu card follows the app state; the card asked for a fresh status when it showed.
  state->setFeishuAuthChecked(true);
  state->setFeishuAvailable(false);
  EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("feishuStatus"))->text(),
            "当前团队未接入飞书 · 无需授权");
  EXPECT_FALSE(tab->findChild<PelkoPillButton*>(QStringLiteral("feishuButton"))->isEnabled());

  // Device rows: the tenant's union id, else the user's; the browser and allow-list lines.
  EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("登录用户"))->text(), "林小雨");
  EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("当前租户"))->text(), "union-1");
  EXPECT_EQ(GeneralPrefsTab::browserStatusText(false, {}), "已停用 · 扩展 ID 被清空");
  EXPECT_EQ(GeneralPrefsTab::browserStatusText(false, {"a"}), "未连接 · 需要先装扩展");
  EXPECT_EQ(GeneralPrefsTab::browserStatusText(true, {}), "已连接 · 可按会话接管");

  // The web chat switch is on while the native chat is not chosen, and writes the flag back.
  auto* toggle = tab->findChild<QCheckBox*>(QStringLiteral("webChatToggle"));
  EXPECT_TRUE(toggle->isChecked());
  toggle->click();
  EXPECT_TRUE(settings->value(SettingsWebAdapter::webChatFallbackKey).toBool());
  settings->setValue(SettingsWebAdapter::webChatFallbackKey, false);
  EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingsNativeViewsTest, ACheckFromTheAboutBlockKeepsTheColumnWhereItWas) {
  withAbout = true;
  PreferencesView& preferences = showPreferences();
  auto* about = preferences.findChild<AboutPrefsTab*>();
  ASSERT_NE(about, nullptr);
  QScrollBar* bar = preferences.findChild<QScrollArea*>()->verticalScrollBar();
  // Scrolled to the end, the about block is the one at the top.
  bar->setValue(bar->maximum());
  ASSERT_EQ(preferences.selectedTab(), Tab::about);
  const int value = bar->value();
  // The check's short panel replaces the idle one; the column must not move under the user.
  updates.setIsChecking(true);
  ASSERT_TRUE(waitUntil([&] { return about->panel() == AboutPrefsTab::Panel::checking; }));
  expectColumnStayedAtAbout(preferences, value);
  updates.setIsChecking(false);
}

// Pressing 检查更新 replaces the panel that holds the pressed button, and the focus moves on by
// itself; the column stays where the user is instead of scrolling to the next field that takes
// the focus (back in an earlier section).
TEST_F(SettingsNativeViewsTest, PressingCheckForUpdatesLeavesTheColumnWhereItIs) {
  withAbout = true;
  PreferencesView& preferences = showPreferences();
  auto* about = preferences.findChild<AboutPrefsTab*>();
  ASSERT_NE(about, nullptr);
  // A field that came later in an earlier section (as the keys' rows come once the list
  // loaded) is next in the focus chain after the about block's button.
  auto* later = new QLineEdit(preferences.sectionBlock(Tab::cliKeys));
  later->show();
  preferences.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&preferences));
  QScrollBar* bar = preferences.scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_EQ(preferences.selectedTab(), Tab::about);
  const int value = bar->value();
  QAbstractButton* check = nullptr;
  for (auto* button : about->findChildren<QAbstractButton*>())
    if (button->text() == QStringLiteral("检查更新") && button->isVisible()) check = button;
  ASSERT_NE(check, nullptr);
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return about->panel() != AboutPrefsTab::Panel::idle; }));
  expectColumnStayedAtAbout(preferences, value);
  updates.setIsChecking(false);
}

TEST_F(SettingsNativeViewsTest, TheAllowListLineFollowsTheComputerUseGrants) {
  auto* tab = makeGeneral();
  view.reset(tab);
  tab->show();
  const auto line = [tab] { return tab->findChild<QLabel*>(QStringLiteral("应用白名单"))->text(); };
  DesktopApplication terminal;
  terminal.id = QStringLiteral("org.gnome.Terminal");
  terminal.name = QStringLiteral("终端");
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* text;
  };
  const Case cases[] = {
      {"nothing granted", [] {}, "未授权任何应用（AI 不能操控）"},
      // The app state's copy is no gate: the line reads the grants themselves.
      {"only a stale copy", [this] { state->setAuthorizedApps({QStringLiteral("firefox")}); },
       "未授权任何应用（AI 不能操控）"},
      {"one grant", [&] { grants->setGranted(terminal, true); }, "已设置白名单 · 保存在本机"},
      {"cleared", [&] { grants->clear(); }, "未授权任何应用（AI 不能操控）"},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(line(), QString::fromUtf8(c.text)) << c.name;
  }
  EXPECT_EQ(GeneralPrefsTab::computerUseStatus(true), "未授权任何应用（AI 不能操控）");
  EXPECT_EQ(GeneralPrefsTab::computerUseStatus(false), "已设置白名单 · 保存在本机");
}

TEST_F(SettingsNativeViewsTest, APullShowsItsOutcomeAndASecondPressWhileRunningDoesNothing) {
  EXPECT_EQ(GeneralPrefsTab::pullHint(false), "配置已更新");
  EXPECT_EQ(GeneralPrefsTab::pullHint(true), "已是最新");
  EXPECT_EQ(GeneralPrefsTab::pullHint(std::nullopt), "拉取失败，请重试");

  auto* tab = makeGeneral();
  view.reset(tab);
  tab->show();
  auto* pull = tab->findChild<KitButton*>(QStringLiteral("pullConfig"));
  pull->click();
  EXPECT_TRUE(tab->isRefreshingConfig());
  EXPECT_FALSE(pull->isEnabled());
  EXPECT_EQ(pull->text(), "拉取中…");
  tab->pullLatestConfig();  // ignored while one runs
  // The fake service knows no feature route: the pull fails and says so.
  ASSERT_TRUE(waitUntil([&] { return !tab->isRefreshingConfig(); }));
  EXPECT_EQ(tab->refreshConfigHint(), "拉取失败，请重试");
  EXPECT_TRUE(pull->isEnabled());
  EXPECT_EQ(pull->text(), "拉取最新配置");
}

}  // namespace
