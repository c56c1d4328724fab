// The settings page view over the settings site's host with real pages from the fake service:
// a page that shakes hands over the bridge, one that loads and stays silent, one that never
// loads, and the user's switch to the native settings and back.
#include "DemoServiceAreas.h"
#include "SettingsViewKit.h"

#include "../../web/FakeEmbeddedWebNeighbours.h"
#include "settings/native/GeneralPrefsTab.h"
#include "settings/native/PreferencesView.h"
#include "settings/page/SettingsPageHost.h"
#include "settings/page/SettingsPageView.h"
#include "support/FakeService.h"
#include "ui/KitButton.h"
#include "ui/ThemeMode.h"
#include "web/WebProfile.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

// The settings page: the receiver the app pushes to and, unless told to stay silent, a
// subscribe to the general section as soon as it loads.
QByteArray settingsPage(bool shakesHands) {
  return QByteArray(
             "<!doctype html><html><head><meta charset=utf-8><script>"
             "window.__got = [];"
             "window.__VELTO_WEB__ = { receive: function (m) { window.__got.push(m); } };"
             "var post = function (b) { window.webkit.messageHandlers.veltoNative.postMessage(b); "
             "};"
             "window.addEventListener('load', function () {") +
         (shakesHands ? "post(JSON.stringify({ v: 1, type: 'settings.subscribe', payload: {"
                        " schemaVersion: 1, requestId: 'r-1', section: 'general' } }));"
                      : "") +
         "});</script></head><body><p>设置</p></body></html>";
}

class SettingsPageWebTest : public SettingsTestBed {
 protected:
  void SetUp() override {
    SettingsTestBed::SetUp();
    ASSERT_NE(webTestService, nullptr);
    env.deviceToken = [] { return std::optional<QString>(QStringLiteral("tok-1")); };
    env.tenantCode = [] { return std::optional<QString>(QStringLiteral("tenant-1")); };
    env.neighbours = webNeighbours.bound();
    webNeighbours.isAuthenticated = [this] { return state->isAuthenticated(); };
    env.profile = [] { return WebProfile::shared(temporaryHome() + QStringLiteral("/web")); };
    host = std::make_unique<EmbeddedWebHost>(
        EmbeddedWebSite::settings(
            [] { return std::optional<QUrl>(QUrl(QStringLiteral("https://settings.velto.test"))); },
            [this] {
              return state->showingPreferences() && state->isAuthenticated() &&
                     !settings->value(SettingsPageView::nativeFallbackKey).toBool();
            }),
        env);
    pageHost = std::make_shared<SettingsPageHost>(*adapter, *state);
    pageHost->attach(*host);
    env.neighbours->settingsPage.bind(pageHost->bridge());
    adapter->pageChannel().bind(pageHost);
    state->setShowingPreferences(true);
  }
  void TearDown() override {
    view.reset();
    host.reset();
    SettingsTestBed::TearDown();
  }

  void servePage(FakeReply reply) { webTestService->on("GET", "/settings*", std::move(reply)); }

  SettingsPageView& showView() {
    view = std::make_unique<SettingsPageView>(SettingsPageView::Environment{
        .state = *state,
        .host = *host,
        .defaults = *settings,
        .theme = ThemeManager::shared(),
        .makeNativeView =
            [this] {
              auto* native = new PreferencesView({
                  .state = *state,
                  .theme = ThemeManager::shared(),
                  .updates = updates,
                  .content = [this](PreferencesView::Tab tab) -> QWidget* {
                    if (tab != PreferencesView::Tab::general) return nullptr;
                    return SettingsViewKit::generalTab(*this);
                  },
                  .openPersonaPage = {},
              });
              native->setObjectName(QStringLiteral("native"));
              return native;
            },
        .openPersonaPage = {},
        .schedule =
            [this](std::chrono::milliseconds delay, std::function<void()> task) {
              waits.append({delay, std::move(task)});
            },
    });
    view->resize(900, 600);
    view->show();
    QApplication::processEvents();
    return *view;
  }

  // The 20-second waits scheduled so far run now, as if their time had come.
  void passWaits() {
    const auto due = std::exchange(waits, {});
    for (const auto& [delay, task] : due) {
      EXPECT_EQ(delay, 20s);
      task();
    }
  }
  bool slowTextShown() const {
    auto* line = view->findChild<QLabel*>(QStringLiteral("slowConnection"));
    return line && line->isVisibleTo(view.get()) && line->text() == SettingsPageView::slowText;
  }
  QLabel* banner() const { return view->findChild<QLabel*>(QStringLiteral("fallbackReason")); }
  bool nativeShown() const { return view->findChild<PreferencesView*>(QStringLiteral("native")); }
  void click(const QString& text) {
    for (KitButton* button : view->findChildren<KitButton*>())
      if (button->text() == text) {
        button->click();
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString();
  }

  FakeEmbeddedWebNeighbours webNeighbours;
  EmbeddedWebEnvironment env;
  std::unique_ptr<EmbeddedWebHost> host;
  std::shared_ptr<SettingsPageHost> pageHost;
  std::unique_ptr<SettingsPageView> view;
  QList<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
};

TEST_F(SettingsPageWebTest, APageThatShakesHandsShowsNoTextAndItsWaitEndsQuietly) {
  servePage(FakeReply::raw(200, settingsPage(true), "text/html"));
  state->setPreferencesJumpTab(QStringLiteral("关于"));
  SettingsPageView& page = showView();
  EXPECT_EQ(page.path(), "/settings?section=about");
  ASSERT_TRUE(waitUntil([&] { return host->settingsReady(); }, 20s));
  EXPECT_TRUE(host->settingsPageLoaded());
  EXPECT_EQ(host->webView()->currentURL().path(), "/settings");
  passWaits();
  EXPECT_FALSE(slowTextShown());
  EXPECT_FALSE(page.handshakeDelayed());
  EXPECT_TRUE(page.showsWebPage());
  EXPECT_FALSE(nativeShown());
  EXPECT_FALSE(adapter->session().page().isEmpty());
}

// Only the settings page itself is heard: a page at "/settings/" that shakes hands, and a frame
// inside the settings page that tries to, leave the bridge waiting and the session empty.
TEST_F(SettingsPageWebTest, NeitherASubframeNorAPageAtSettingsSlashIsHeard) {
  struct Case {
    const char* name;
    QString path;
  };
  // The settings page holds a frame of its own site whose script tries the bridge.
  const QByteArray frame =
      "<!doctype html><html><head><meta charset=utf-8><script>"
      "parent.__frameHadBridge = !!window.webkit;"
      "if (window.webkit) window.webkit.messageHandlers.veltoNative.postMessage(JSON.stringify("
      "{ v: 1, type: 'settings.subscribe', payload: { schemaVersion: 1, requestId: 'r-1',"
      " section: 'general' } }));"
      "</script></head><body></body></html>";
  webTestService->on("GET", "/settings/frame", FakeReply::raw(200, frame, "text/html"));
  const QByteArray framing =
      "<!doctype html><html><head><meta charset=utf-8></head><body>"
      "<iframe src=\"/settings/frame\" onload=\"window.__frameLoaded = true\"></iframe>"
      "</body></html>";
  webTestService->on("GET", "/settings", FakeReply::raw(200, framing, "text/html"));
  webTestService->on("GET", "/settings/", FakeReply::raw(200, settingsPage(true), "text/html"));
  for (const Case& c : {Case{"a subframe", QStringLiteral("/settings")},
                        Case{"a trailing slash", QStringLiteral("/settings/")}}) {
    SCOPED_TRACE(c.name);
    showView();
    if (c.path != QLatin1String("/settings")) host->open(c.path, true);
    ASSERT_TRUE(waitUntil(
        [&] {
          return host->webView() && host->webView()->currentURL().path() == c.path &&
                 !host->webView()->page()->isLoading();
        },
        20s));
    // The page's own script has run (its frame too) by the time a script of ours answers.
    std::optional<QVariant> done;
    const QString probe = c.path == QLatin1String("/settings")
                              ? QStringLiteral("!!window.__frameLoaded")
                              : QStringLiteral("document.readyState === 'complete'");
    ASSERT_TRUE(waitUntil(
        [&] {
          done.reset();
          host->webView()->evaluate(probe, [&](const QVariant& value) { done = value; });
          return waitUntil([&] { return done.has_value(); }, 5s) && done->toBool();
        },
        20s));
    // A message on its way is in by the next turn of the engine's own queue.
    std::optional<QVariant> turn;
    host->webView()->evaluate(QStringLiteral("1"), [&](const QVariant& value) { turn = value; });
    ASSERT_TRUE(waitUntil([&] { return turn.has_value(); }, 5s));
    EXPECT_FALSE(host->settingsReady());
    EXPECT_TRUE(adapter->session().page().isEmpty());
    if (c.path == QLatin1String("/settings")) {
      std::optional<QVariant> had;
      host->webView()->evaluate(QStringLiteral("window.__frameHadBridge"),
                                [&](const QVariant& value) { had = value; });
      ASSERT_TRUE(waitUntil([&] { return had.has_value(); }, 5s));
      EXPECT_EQ(*had, QVariant(false)) << "the bridge's handlers are the top document's only";
    }
    view.reset();
  }
}

TEST_F(SettingsPageWebTest, TheDemosSettingsPageShakesHandsPatchesAndActs) {
  servePage(*DemoServiceAreas::settingsPage(QStringLiteral("/settings")));
  theme->setThemeMode(ThemeMode::light);
  SettingsPageView& page = showView();
  ASSERT_TRUE(waitUntil([&] { return host->settingsReady(); }, 20s));
  EXPECT_TRUE(page.showsWebPage());
  // The page's script, run in it, and its answer.
  const auto run = [&](const QString& script) {
    std::optional<QVariant> answer;
    host->webView()->evaluate(script, [&](const QVariant& value) { answer = value; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 10s));
    return answer.value_or(QVariant());
  };
  const auto answers = [&] {
    return run(QStringLiteral("document.getElementById('answers').innerText")).toString();
  };
  // The general section's snapshot is listed, its theme as a choice.
  ASSERT_TRUE(waitUntil(
      [&] {
        return run(QStringLiteral("!!document.querySelector('select[name=theme]')")).toBool();
      },
      10s));
  EXPECT_TRUE(run(QStringLiteral("document.getElementById('fields').innerText"))
                  .toString()
                  .contains(QStringLiteral("配置目录")));

  // A patch from the page changes the app's theme.
  run(
      QStringLiteral("var s=document.querySelector('select[name=theme]');"
                     "s.value='dark';s.onchange();true"));
  ASSERT_TRUE(waitUntil([&] { return answers().count(QStringLiteral("操作已完成")) == 1; }, 10s))
      << answers().toStdString();
  EXPECT_EQ(theme->themeMode(), ThemeMode::dark);

  // An action of the section's list is run and answered.
  run(QStringLiteral("document.querySelector('button[title=\"voice.stop\"]').click();true"));
  ASSERT_TRUE(waitUntil([&] { return answers().count(QStringLiteral("操作已完成")) == 2; }, 10s));
  EXPECT_FALSE(answers().contains(QStringLiteral("不支持")));
}

TEST_F(SettingsPageWebTest, APageThatLoadsButNeverAnswersShowsTheSlowLineAndStays) {
  servePage(FakeReply::raw(200, settingsPage(false), "text/html"));
  SettingsPageView& page = showView();
  ASSERT_TRUE(waitUntil([&] { return host->settingsPageLoaded(); }, 20s));
  EXPECT_FALSE(slowTextShown());
  passWaits();
  EXPECT_TRUE(slowTextShown());
  EXPECT_EQ(page.webGeneration(), 0);  // kept, not reloaded
  EXPECT_TRUE(waits.isEmpty());
  EXPECT_TRUE(page.showsWebPage());

  // Reload hides the line and waits again.
  click(QStringLiteral("重新载入"));
  EXPECT_FALSE(slowTextShown());
  EXPECT_FALSE(waits.isEmpty());
  EXPECT_FALSE(nativeShown());
}

TEST_F(SettingsPageWebTest, APageThatNeverLoadsIsReloadedOnceThenGivesWayToTheNativeSettings) {
  servePage(FakeReply::raw(200, settingsPage(true), "text/html").withDelay(60s));
  SettingsPageView& page = showView();
  passWaits();
  EXPECT_EQ(page.webGeneration(), 1);
  EXPECT_TRUE(page.showsWebPage());
  EXPECT_EQ(waits.size(), 1);
  passWaits();
  EXPECT_FALSE(page.showsWebPage());
  EXPECT_TRUE(nativeShown());
  ASSERT_NE(banner(), nullptr);
  EXPECT_EQ(banner()->text(), SettingsPageView::timeoutText);
  EXPECT_EQ(host->webView(), nullptr);
  // The native settings open at the section the page showed, and consumed the name.
  EXPECT_EQ(state->preferencesJumpTab(), std::nullopt);
  EXPECT_EQ(view->findChild<PreferencesView*>()->selectedTab(), PreferencesView::Tab::general);
  EXPECT_FALSE(settings->value(SettingsPageView::nativeFallbackKey).toBool());

  // Opening the settings again tries the web page again.
  page.hide();
  page.show();
  QApplication::processEvents();
  EXPECT_TRUE(page.showsWebPage());
  EXPECT_FALSE(nativeShown());
}

TEST_F(SettingsPageWebTest, UsingTheOldSettingsPersistsUntilTheNewOnesAreChosenAgain) {
  servePage(FakeReply::raw(200, settingsPage(false), "text/html"));
  SettingsPageView& page = showView();
  ASSERT_TRUE(waitUntil([&] { return host->settingsPageLoaded(); }, 20s));
  click(QStringLiteral("使用旧设置"));
  EXPECT_TRUE(settings->value(SettingsPageView::nativeFallbackKey).toBool());
  EXPECT_TRUE(nativeShown());
  ASSERT_NE(banner(), nullptr);
  EXPECT_EQ(banner()->text(), "正在使用客户端设置");
  EXPECT_FALSE(pageHost->isVisible());  // the bridge ignores the page meanwhile
  EXPECT_EQ(host->webView(), nullptr);
  SettingsViewKit::shoot(page, QStringLiteral("settings-fallback-light"));
  ThemeManager::shared().setThemeMode(ThemeMode::dark);
  SettingsViewKit::shoot(page, QStringLiteral("settings-fallback-dark"));
  ThemeManager::shared().setThemeMode(ThemeMode::light);

  // A new view (the next launch) opens the native settings directly.
  view.reset();
  SettingsPageView& next = showView();
  EXPECT_FALSE(next.showsWebPage());
  EXPECT_TRUE(nativeShown());

  click(QStringLiteral("使用新版设置"));
  EXPECT_FALSE(settings->value(SettingsPageView::nativeFallbackKey).toBool());
  EXPECT_TRUE(next.showsWebPage());
  ASSERT_TRUE(waitUntil([&] { return host->settingsPageLoaded(); }, 20s));
  // A section asked for while the page has not shaken hands is remembered for the handshake.
  state->setPreferencesJumpTab(QStringLiteral("日志"));
  EXPECT_EQ(state->preferencesJumpTab(), std::nullopt);
  EXPECT_EQ(next.path(), "/settings?section=logs");
  EXPECT_EQ(host->requestedPath(), "/settings?section=logs");

  // Signing out drops the page and shows the native settings without a banner.
  state->setIsAuthenticated(false);
  EXPECT_EQ(host->webView(), nullptr);
  EXPECT_TRUE(nativeShown());
  EXPECT_EQ(banner(), nullptr);
}

}  // namespace
