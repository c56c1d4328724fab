// The dashboard's page restore as a state table on a clock the test moves, the scripts'
// handling of the texts they embed, and which addresses the deployment settings allow.
#include "features/dataanalysis/DADashboardRestore.h"
#include "features/dataanalysis/DADashboardScripts.h"
#include "features/dataanalysis/DADashboardWebView.h"
#include "platform/Clock.h"
#include "platform/DeploymentDataAnalysis.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using AfterLoad = DADashboardRestore::AfterLoad;

TEST(DADashboardRestoreTest, ASavedPageIsRestoredThenGuardedForAQuietPeriod) {
  ManualClock clock;
  // Each row: what happens, then what the restore says and holds afterwards.
  DADashboardRestore restore(clock);
  restore.begin(QStringLiteral("#/a/b?x=1"));
  EXPECT_EQ(restore.pendingHash(), "#/a/b?x=1");
  EXPECT_EQ(restore.restoringToPath(), "a/b");

  EXPECT_EQ(restore.onNavigationFinished(), AfterLoad::fallbackJumpLater);
  // A context from another page jumps (once) and is held back.
  DADashboardRestore::Verdict verdict = restore.onContext(QStringLiteral("a"));
  EXPECT_FALSE(verdict.accept);
  EXPECT_TRUE(verdict.jump);
  EXPECT_EQ(verdict.log, "恢复中，忽略非目标页上下文（当前:a 目标:a/b）");
  EXPECT_EQ(restore.takeJump(), "#/a/b?x=1");
  EXPECT_FALSE(restore.fallbackDue());
  EXPECT_FALSE(restore.onContext(QStringLiteral("a")).jump);

  // The target page (with other query items) completes it; 3 s of quiet follow.
  EXPECT_TRUE(restore.onContext(QStringLiteral("a/b")).accept);
  EXPECT_FALSE(restore.restoringToPath());
  EXPECT_FALSE(restore.giveUpWaiting());
  const struct {
    qint64 at;
    const char* path;
    bool accept;
  } quiet[] = {{1000, "a/b/c", true}, {2000, "x", false}, {2999, "a/bc", false}, {3000, "x", true}};
  const qint64 start = clock.nowMSecsSinceEpoch();
  for (const auto& row : quiet) {
    clock.setMSecs(start + row.at);
    const auto result = restore.onContext(QString::fromUtf8(row.path));
    EXPECT_EQ(result.accept, row.accept) << row.at << " " << row.path;
    if (!row.accept)
      EXPECT_EQ(result.log, QStringLiteral("恢复冷却中，忽略非当前页上下文（当前:") +
                                QString::fromUtf8(row.path) + QStringLiteral(" 目标:a/b）"));
  }
  EXPECT_EQ(restore.onNavigationFinished(), AfterLoad::nothing);
}

TEST(DADashboardRestoreTest, FallbacksTimeOutsAndViewsWithoutARestore) {
  ManualClock clock;
  // "#/" has no path: nothing to wait for, only the fallback jump.
  DADashboardRestore root(clock);
  root.begin(QStringLiteral("#/"));
  EXPECT_EQ(root.pendingHash(), "#/");
  EXPECT_FALSE(root.restoringToPath());
  EXPECT_TRUE(root.onContext(QStringLiteral("")).accept);
  EXPECT_EQ(root.onNavigationFinished(), AfterLoad::fallbackJumpLater);
  EXPECT_TRUE(root.fallbackDue());
  EXPECT_EQ(root.takeJump(), "#/");
  EXPECT_FALSE(root.fallbackDue());
  EXPECT_EQ(root.onNavigationFinished(), AfterLoad::nothing);

  // The target page never reports: the wait is given up.
  DADashboardRestore silent(clock);
  silent.begin(QStringLiteral("#/sales"));
  silent.takeJump();
  EXPECT_TRUE(silent.giveUpWaiting());
  EXPECT_TRUE(silent.onContext(QStringLiteral("other")).accept);

  // A new view without a saved page reloads once; a reused one never.
  DADashboardRestore fresh(clock);
  fresh.begin({});
  EXPECT_EQ(fresh.onNavigationFinished(), AfterLoad::reloadOnce);
  EXPECT_EQ(fresh.onNavigationFinished(), AfterLoad::nothing);
  DADashboardRestore reused(clock);
  reused.adopt();
  EXPECT_EQ(reused.onNavigationFinished(), AfterLoad::nothing);

  const struct {
    const char* fragment;
    const char* path;
  } paths[] = {{"#/a/b?x=1", "a/b"}, {"#a", "a"}, {"/a?b", "a"}, {"a/b", "a/b"}, {"#/", ""}};
  for (const auto& p : paths)
    EXPECT_EQ(DADashboardRestore::pathOf(QString::fromUtf8(p.fragment)), p.path) << p.fragment;
}

TEST(DADashboardRestoreTest, ScriptsEmbedTextsAsStringLiterals) {
  const QString token = QStringLiteral("a'b\"c\\d</script>\u2028e");
  const QString script =
      DADashboardScripts::tokenScript(QStringLiteral("https://da.velto.test"), token);
  EXPECT_TRUE(script.contains(QStringLiteral(R"("a'b\"c\\d</script>)")));
  EXPECT_TRUE(script.contains(QStringLiteral(R"(location.origin!=="https://da.velto.test")")));
  EXPECT_TRUE(DADashboardScripts::tokenScript(QStringLiteral("https://x"), std::nullopt)
                  .contains(QStringLiteral("var t=null;")));
  EXPECT_EQ(DADashboardScripts::hashScript(QStringLiteral("#/a';alert(1);'")),
            QStringLiteral(R"(location.hash="#/a';alert(1);'";)"));
}

TEST(DADashboardRestoreTest, TheTokenGoesOnlyToAnHttpsOriginOrThisMachine) {
  const QByteArray file =
      R"({"dataDashboardURL":" https://da.velto.cn/#/ ","dataDashboardOrigin":"https://da.velto.cn/",)"
      R"("dataDashboardCookieDomain":".velto.cn","dataDebugTenantCode":"517294",)"
      R"("dataDefaultBrandCode":"HQ01"})";
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("VELTO_DATA_DEFAULT_BRAND"), QStringLiteral("SH01"));
  DeploymentDataAnalysis settings = DeploymentDataAnalysis::resolve(environment, file);
  EXPECT_EQ(settings.dashboardURL, "https://da.velto.cn/#/");
  EXPECT_EQ(settings.defaultBrandCode, "SH01");
  EXPECT_EQ(settings.debugTenantCode, "517294");
  EXPECT_EQ(DADashboardWebView::dashboardURL(settings), QUrl("https://da.velto.cn/#/"));

  const struct {
    const char* origin;
    bool allowed;
  } origins[] = {{"https://da.velto.cn/", true},   {"http://da.velto.cn/", false},
                 {"http://127.0.0.1:5000/", true}, {"http://localhost/", true},
                 {"ftp://da.velto.cn/", false},    {"not an address", false}};
  for (const auto& o : origins) {
    settings.dashboardOrigin = QString::fromLatin1(o.origin);
    EXPECT_EQ(DADashboardWebView::dashboardOrigin(settings).has_value(), o.allowed) << o.origin;
  }
  settings.dashboardURL = QStringLiteral("::");
  EXPECT_EQ(DADashboardWebView::dashboardURL(settings), QUrl("about:blank"));
}

}  // namespace
