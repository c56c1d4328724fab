// Slide decks in the running app: the generator is the presentation chat's deck page and the
// tenant reset's resumable generator (it shows the new tenant's checkpoint), and the shell's
// deck script runner and deck export reach it.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "office/decks/SwissPPTService.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

using DecksWiringTest = AppServicesTestBed;

TEST_F(DecksWiringTest, TheTenantResetShowsTheNewTenantsCheckpointAndTheShellRunsDeckScripts) {
  AppServices& app = wiredServices();
  SwissPPTService& decks = app.features().deckGenerator();
  EXPECT_EQ(app.state().deckGenerator().share().get(), &decks.resumable());

  const QString folder = Paths::appSupportDirectory() + QStringLiteral("/swiss_ppt_ckpt/tenant-d");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + QStringLiteral("/inflight.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"title":"季度汇报","doneCount":3,"totalCount":10})");
  file.close();
  app.state().switchTenant(QStringLiteral("tenant-d"), QStringLiteral("示例团队"));
  ASSERT_TRUE(waitUntil([&] { return decks.hasResumableGeneration(); }));
  EXPECT_EQ(decks.resumableInfo(), "《季度汇报》已完成 3/10 页");

  const LogCapture log(QStringLiteral("SwissPPT"));
  ASSERT_TRUE(app.shellTargets().deck.isBound());
  app.shellTargets().deck->runScript(QStringLiteral("exportAs('share')"));
  EXPECT_TRUE(log.messages().contains("自测 JS exportAs('share') → no-webview"));
}

TEST_F(DecksWiringTest, TheShellsDeckExportReachesTheGeneratorAndNeedsItsPage) {
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.shellTargets().deck.isBound());
  std::optional<std::pair<bool, QString>> outcome;
  app.shellTargets().deck->exportTo(
      true, AppServices::exportsFolder() + QStringLiteral("/deck.pdf"),
      [&](bool ok, const QString& message) { outcome.emplace(ok, message); });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::make_pair(false, QStringLiteral("预览未就绪")));
  EXPECT_FALSE(QFile::exists(AppServices::exportsFolder() + QStringLiteral("/deck.pdf")));
}
