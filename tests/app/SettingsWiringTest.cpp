// The settings bridge as the app wires it: one adapter with the app state, over the app's own
// services, whose page hears once that a team switch ended its context.
#include "AppServicesTestBed.h"

#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

class RecordedSettingsPage final : public SettingsPageChannel {
 public:
  void send(const QString& type, const QJsonObject& payload, Delivered delivered) override {
    sent.append({type, payload});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [delivered] { delivered(true); }, Qt::QueuedConnection);
  }
  void ready() override {}
  void close() override {}
  bool isVisible() const override { return true; }
  qsizetype count(const QString& type) const {
    qsizetype n = 0;
    for (const auto& [sentType, payload] : sent) n += sentType == type;
    return n;
  }
  QList<std::pair<QString, QJsonObject>> sent;
};

}  // namespace

using SettingsWiringTest = AppServicesTestBed;

TEST_F(SettingsWiringTest, OneAdapterLivesWithTheStateAndATeamSwitchInvalidatesItsPageOnce) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.config().setDeviceId(QStringLiteral("device-s"));
  app.config().setUserUnionId(QStringLiteral("on_s"));
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  app.state().setIsAuthenticated(true);

  SettingsWebAdapter& adapter = Wiring::settingsAdapter(app);
  EXPECT_EQ(&Wiring::settingsAdapter(app), &adapter);
  EXPECT_EQ(adapter.parent()->parent(), &app.state());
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
