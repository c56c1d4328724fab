// The garment pattern centre as the app makes it: the main window's content column shows the
// page while the app state asks for it, the page loads the designs and profiles of the fake
// service, a new tenant name reloads it, and leaving the page discards it.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternCenterViewModel.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QPointer>
#include <QSplitter>

namespace {

QJsonObject patternDesign(const QString& id, const QString& name) {
  return {{"id", id}, {"name", name}, {"categoryLabel", "上衣"}};
}

QJsonObject patternSchema(const QString& id) {
  return {{"id", id},
          {"name", id},
          {"measurements",
           QJsonObject{{"required", QJsonArray{QJsonObject{{"key", "chest"}, {"label", "胸围"}}}},
                       {"optional", QJsonArray{}}}}};
}

class PatternWiringTest : public AppServicesTestBed {
 protected:
  void servePatterns(const QString& id, const QString& name) {
    fake.on(
        "GET", "/client/pattern/designs",
        FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonArray{patternDesign(id, name)}}}));
    fake.on("GET", "/client/pattern/designs/" + id + "/schema",
            FakeReply::json(QJsonObject{{"code", 0}, {"data", patternSchema(id)}}));
    fake.on("GET", "/client/pattern/designs/" + id + "/standardSizes",
            FakeReply::json(QJsonObject{
                {"code", 0}, {"data", QJsonObject{{"design", id}, {"groups", QJsonArray{}}}}}));
    fake.on("GET", "/client/pattern/profiles",
            FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonArray{}}}));
  }
  int designListRequests() const {
    int count = 0;
    for (const RecordedRequest& request : fake.requests())
      count += request.path == QLatin1String("/client/pattern/designs");
    return count;
  }
};

TEST_F(PatternWiringTest, TheContentColumnShowsThePageWhileTheAppStateAsksForIt) {
  AppServices& app = wiredServices();
  app.config().setUserUnionId(QStringLiteral("on_u"));
  app.config().setTenantCode(QStringLiteral("t-1"));
  app.state().setIsAuthenticated(true);
  servePatterns(QStringLiteral("shirt"), QStringLiteral("男士衬衫"));
  // One service for every page.
  EXPECT_EQ(&app.features().pattern(), &app.features().pattern());

  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  app.state().setShowingPatternCenter(true);
  QPointer<PatternCenterView> page = view.splitView()->findChild<PatternCenterView*>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitUntil(
      [&] { return page->viewModel().schema() && !page->viewModel().isLoadingDesigns(); }));
  EXPECT_EQ(page->viewModel().selectedDesign()->name, "男士衬衫");

  // Another tenant's name reloads the page with that tenant's designs.
  servePatterns(QStringLiteral("skirt"), QStringLiteral("A 字半裙"));
  app.state().setTenantName(QStringLiteral("新公司"));
  ASSERT_TRUE(waitUntil(
      [&] { return page->viewModel().schema() && page->viewModel().schema()->id == "skirt"; }));

  // Leaving discards the page; coming back makes a new one that loads again.
  const int before = designListRequests();
  page->viewModel().setMeasurement("chest", "88");
  app.state().setShowingPatternCenter(false);
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  app.state().setShowingPatternCenter(true);
  page = view.splitView()->findChild<PatternCenterView*>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitUntil([&] { return page->viewModel().schema().has_value(); }));
  EXPECT_EQ(designListRequests(), before + 1);
  EXPECT_TRUE(page->viewModel().measurementsCm().isEmpty());
}

}  // namespace
