// The update path as a user of the demo meets it with its signed offer: the about section shows
// the next version downloaded and ready, and the install hands the verified package over.
#include "EndToEndSupport.h"

#include <QSettings>

using namespace std::chrono_literals;

namespace {

TEST(EndToEndUpdate, TheDemosSignedUpdateIsFoundDownloadedVerifiedAndHandedOver) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app, {QStringLiteral("--update"), QStringLiteral("signed")}));
  ASSERT_TRUE(app.click("设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 20s));
  ASSERT_TRUE(app.waitShown("使用旧设置", 10s));
  ASSERT_TRUE(app.click("使用旧设置"));
  ASSERT_TRUE(app.waitShown("PreferencesView", 10s));
  ASSERT_TRUE(app.click("关于"));
  ASSERT_TRUE(app.waitShown("section-关于", 10s));

  // The start's check found the offer and downloaded it; a check from here does the same.
  if (!app.waitShown("installUpdate", 20s)) {
    ASSERT_TRUE(app.click("检查更新"));
    ASSERT_TRUE(app.waitShown("installUpdate", 60s));
  }
  grabEndToEnd(app, "update-ready-light", "updatePanel");
  // The same in the dark theme, which the rest of the way keeps.
  ASSERT_TRUE(app.click("深色模式"));
  grabEndToEnd(app, "update-ready-dark", "updatePanel");
  ASSERT_TRUE(app.click("installUpdate"));

  // Verified and handed over: the offer is settled and the hand-off remembered.
  const QString settingsFile = app.home() + QStringLiteral("/config/Velto/settings.ini");
  EXPECT_TRUE(waitUntil(
      [&] {
        return !QSettings(settingsFile, QSettings::IniFormat)
                    .value(QStringLiteral("pendingUpdate.version"))
                    .toString()
                    .isEmpty();
      },
      60s));
  EXPECT_TRUE(app.waitShown("检查更新", 20s));
  // Until the new version runs, the about section says the package waits to be installed; no
  // file manager answers on this session's bus, so it says where the package lies.
  EXPECT_TRUE(app.waitShown("openHandedOverFolder", 20s));
  EXPECT_EQ(app.ask({{"command", "text"}, {"name", "updateStatus"}}).value("text").toString(),
            "安装包已交给你，安装后重启 Velto");
  EXPECT_TRUE(app.ask({{"command", "text"}, {"name", "handedOverFolder"}})
                  .value("text")
                  .toString()
                  .startsWith("安装包在 "));
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "installUpdate"}}).value("visible").toBool());
  grabEndToEnd(app, "update-handed-over-dark", "updatePanel");
  ASSERT_TRUE(app.click("浅色模式"));
  grabEndToEnd(app, "update-handed-over-light", "updatePanel");
}

}  // namespace
