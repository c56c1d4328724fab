// The settings as the main window shows them: the native settings in the content column with
// the general and access-key sections, reached from the menu, bound to the settings bridge.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/MenuBarManager.h"
#include "app/SettingsArea.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "settings/native/AboutPrefsTab.h"
#include "settings/native/DiagnosticsPrefsTab.h"
#include "settings/native/GeneralPrefsTab.h"
#include "settings/native/PreferencesView.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QSplitter>

using SettingsWindowWiringTest = AppServicesTestBed;

TEST_F(SettingsWindowWiringTest, TheMenuOpensTheNativeSettingsAtTheKeysInTheContentColumn) {
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-w"));
  app.config().setUserUnionId(QStringLiteral("on_w"));
  app.config().setUserName(QStringLiteral("周一"));
  app.state().setIsAuthenticated(true);
  // The adapter's page is the settings site's host, not a port left open.
  for (const PortState& port : app.features().settings().adapter.ports()) EXPECT_TRUE(port.bound);

  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();

  // Without the web engine's hosts the native settings stand in the column by themselves.
  app.menuBar().accessKeysOpener();
  ASSERT_TRUE(waitUntil([&] { return view.findChild<PreferencesView*>() != nullptr; }));
  auto* prefs = view.findChild<PreferencesView*>();
  EXPECT_EQ(prefs->shownTabs(),
            (QList<PreferencesView::Tab>{
                PreferencesView::Tab::general, PreferencesView::Tab::cliKeys,
                PreferencesView::Tab::diagnostics, PreferencesView::Tab::about}));
  EXPECT_NE(prefs->findChild<AboutPrefsTab*>(), nullptr);
  EXPECT_NE(prefs->findChild<DiagnosticsPrefsTab*>(), nullptr);
  EXPECT_NE(prefs->findChild<CliKeysPrefsTab*>(), nullptr);
  auto* general = prefs->findChild<GeneralPrefsTab*>();
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("登录用户"))->text(), "周一");
  EXPECT_EQ(app.state().preferencesJumpTab(), std::nullopt);
  EXPECT_EQ(prefs->selectedTab(), PreferencesView::Tab::cliKeys);

  // The connection line is the snapshot's, not a fixed "connected".
  EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("connectionText"))->text(),
            app.features().settings().adapter.connectionText());

  // Its close button closes the settings and the chat comes back.
  prefs->close();
  EXPECT_FALSE(app.state().showingPreferences());
  EXPECT_TRUE(waitUntil([&] { return view.findChild<PreferencesView*>() == nullptr; }));
}
