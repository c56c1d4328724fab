// The settings bridge as the app wires it: one adapter with the app state, over the app's own
// services, whose page hears once that a team switch ended its context.
#include "AppServicesTestBed.h"
#include "RecordedSettingsPage.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplication.h"
#include "app/FeatureServices.h"
#include "app/SettingsArea.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace {


}  // namespace

class SettingsWiringTest : public AppServicesTestBed {
 protected:
  // The app wired whole and signed in to tenant-1.
  AppServices& signedIn() {
    AppServices& app = wiredServices();
    app.config().setDeviceId(QStringLiteral("device-s"));
    app.config().setUserUnionId(QStringLiteral("on_s"));
    app.config().setTenantCode(QStringLiteral("tenant-1"));
    app.state().setIsAuthenticated(true);
    return app;
  }
};

TEST_F(SettingsWiringTest, OneAdapterOfTheCompositionRootAndATeamSwitchInvalidatesItsPageOnce) {
  AppServices& app = signedIn();

  SettingsWebAdapter& adapter = app.features().settings().adapter;
  EXPECT_EQ(&app.features().settings().adapter, &adapter);
  EXPECT_EQ(&app.features().settings().adapter, &adapter);
  auto page = std::make_shared<RecordedSettingsPage>();
  adapter.pageChannel().bind(page);

  adapter.handleMessage(QStringLiteral("settings.subscribe"),
                        {{"schemaVersion", 1}, {"requestId", "r-1"}, {"section", "about"}});
  ASSERT_TRUE(waitUntil([&] { return page->count("settings.result") == 1; }));
  EXPECT_EQ(page->sent.at(0).second.value("ok"), true);
  EXPECT_EQ(page->sent.at(0).second.value("snapshot").toObject().value("section"), "about");

  app.state().switchTenant(QStringLiteral("tenant-2"), QStringLiteral("远山设计"));
  ASSERT_TRUE(waitUntil([&] { return page->count("settings.invalidated") == 1; }));
  EXPECT_TRUE(adapter.subscription().isEmpty());
  adapter.pushChange();
  EXPECT_EQ(page->count("settings.invalidated"), 1);
}

TEST_F(SettingsWiringTest, ThePagesAllowListIsTheComputerUseGateItself) {
  AppServices& app = signedIn();
  ComputerUseGrants& grants = app.computerUse().grants();
  DesktopApplication terminal;
  terminal.id = QStringLiteral("org.gnome.Terminal");
  terminal.name = QStringLiteral("终端");
  grants.setGranted(terminal, true);

  SettingsWebAdapter& adapter = app.features().settings().adapter;
  auto page = std::make_shared<RecordedSettingsPage>();
  adapter.pageChannel().bind(page);
  adapter.handleMessage(QStringLiteral("settings.subscribe"),
                        {{"schemaVersion", 1}, {"requestId", "r-1"}, {"section", "integrations"}});
  ASSERT_TRUE(waitUntil([&] { return page->count("settings.result") == 1; }));
  const auto fieldOf = [](const QJsonObject& answer, const QString& key) {
    for (const QJsonValue& field : answer.value("snapshot").toObject().value("fields").toArray())
      if (field.toObject().value("key") == key) return field.toObject();
    return QJsonObject();
  };
  const QJsonObject first = page->sent.at(0).second;
  const QJsonObject apps = fieldOf(first, QStringLiteral("authorizedApps"));
  EXPECT_EQ(apps.value("hint"), "空集合不允许任何应用；保存在本机");
  // Ids only: the grant's display name of an application the desktop does not list is no id.
  EXPECT_EQ(apps.value("value").toArray(), QJsonArray{QStringLiteral("org.gnome.Terminal")});

  // Each patch quotes the revision its page last read; the answer after it holds the next.
  struct Case {
    const char* name;
    QJsonArray apps;
    bool terminal;
    bool firefox;
  };
  const Case cases[] = {
      {"cleared", {}, false, false},
      {"one listed", {"firefox"}, false, true},
      {"both listed", {"firefox", "org.gnome.Terminal"}, true, true},
  };
  QString revision = first.value("snapshot").toObject().value("revision").toString();
  int request = 1;
  for (const Case& c : cases) {
    const qsizetype before = page->count("settings.result");
    QJsonObject patch = adapter.session().identityJSON();
    patch.insert("requestId", QStringLiteral("r-p%1").arg(++request));
    patch.insert("section", "integrations");
    patch.insert("expectedRevision", revision);
    patch.insert("values", QJsonObject{{"authorizedApps", c.apps}});
    adapter.handleMessage(QStringLiteral("settings.patch"), patch);
    ASSERT_TRUE(waitUntil([&] { return page->count("settings.result") == before + 1; })) << c.name;
    const QJsonObject answer = page->sent.last().second;
    EXPECT_EQ(answer.value("ok"), true) << c.name;
    EXPECT_EQ(grants.isGranted(QString(), QStringLiteral("org.gnome.Terminal")), c.terminal)
        << c.name;
    EXPECT_EQ(grants.isGranted(QString(), QStringLiteral("firefox")), c.firefox) << c.name;
    revision = answer.value("snapshot").toObject().value("revision").toString();
  }
  // The grants are kept on this machine: a later launch reads the same gate.
  ComputerUseGrants reread(app.settings());
  EXPECT_TRUE(reread.isGranted(QString(), QStringLiteral("firefox")));
}
