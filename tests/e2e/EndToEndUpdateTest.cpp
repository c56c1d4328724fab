// The update path as a user of the demo meets it with its signed offer: the about section shows
// the next version downloaded and ready, and the install hands the verified package over.
#include "EndToEndSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

using namespace std::chrono_literals;

namespace {

// The fields and buttons of the settings page's 关于, opened on the stand-in page.
QString aboutOnThePage(DemoAppProcess& app) {
  return app
      .ask({{"command", "evaluate"},
            {"name", "SettingsPageView"},
            {"script",
             "(function(){var tab=document.querySelector('#sections button[title=about]');"
             "if(!tab)return '';if(!window.__aboutAsked){window.__aboutAsked=1;tab.click();}"
             "return document.getElementById('revision').textContent+'\\n'+"
             "document.getElementById('fields').textContent+'\\n'+"
             "document.getElementById('actions').textContent;})()"}})
      .value("result")
      .toString();
}

bool aboutOnThePageSays(DemoAppProcess& app, const QStringList& parts) {
  return QTest::qWaitFor(
      [&] {
        const QString shown = aboutOnThePage(app);
        if (!shown.contains(QStringLiteral("分类 about"))) return false;
        for (const QString& part : parts)
          if (!shown.contains(part)) return false;
        return true;
      },
      20'000);
}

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
  const QString folder = QFileInfo(app.ask({{"command", "text"}, {"name", "handedOverFolder"}})
                                       .value("text")
                                       .toString()
                                       .mid(QStringLiteral("安装包在 ").size()))
                             .absoluteFilePath();
  ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

  // The service's settings page, which "设置…" opens by default, says the same in its 关于.
  ASSERT_TRUE(app.click("使用新版设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 10s));
  EXPECT_TRUE(aboutOnThePageSays(
      app, {"安装包已交给你，安装后重启 Velto", "安装包位置", folder, "打开文件夹"}))
      << aboutOnThePage(app).toStdString();
  grabEndToEndPage(app, "web-settings-about-handed-over", 300);

  // A relaunch of the old version: the package stays and is said to be waiting at once, on the
  // banner and in both about pages, and after the check at start, which downloads nothing again.
  app.stop();
  const QString failure =
      startEndToEnd(app, {QStringLiteral("--update"), QStringLiteral("signed")});
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  ASSERT_TRUE(app.waitShown("composer-editor", 20s) || app.signIn() ||
              app.waitShown("composer-editor", 20s));
  ASSERT_TRUE(app.waitShown("update-notice-folder", 20s));
  EXPECT_EQ(app.text("update-notice-folder"), "安装包在 " + folder);
  ASSERT_TRUE(app.click("设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 20s));
  EXPECT_TRUE(aboutOnThePageSays(app, {"安装包已交给你，安装后重启 Velto", folder, "打开文件夹"}))
      << aboutOnThePage(app).toStdString();
  const auto log = [&app] {
    QFile file(app.home() + QStringLiteral("/state/Corvana/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  ASSERT_TRUE(waitUntil([&] { return log().contains("的安装包尚未安装，继续等待"); }, 90s));
  EXPECT_FALSE(log().contains("开始静默下载")) << "the waiting version was fetched again";
  EXPECT_TRUE(QFileInfo(folder).isDir());
  ASSERT_TRUE(app.click("使用旧设置"));
  ASSERT_TRUE(app.waitShown("PreferencesView", 10s));
  ASSERT_TRUE(app.click("关于"));
  ASSERT_TRUE(app.waitShown("openHandedOverFolder", 20s));
  EXPECT_EQ(app.text("updateStatus"), "安装包已交给你，安装后重启 Velto");
  EXPECT_EQ(app.text("handedOverFolder"), "安装包在 " + folder);
  grabEndToEnd(app, "update-handed-over-after-relaunch", "updatePanel");
}

}  // namespace
