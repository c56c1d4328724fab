// The data-analysis centre as the app makes it: the chat model answers the tenant reset with the
// new tenant's conversation, a "velto://data" link opens the centre with the question in its
// composer, an analysis counts towards the chat engine, an answer reaches the presentation chat,
// and the main window's content column gets the centre.
#include "AppServicesTestBed.h"
#include "FakeShellTargets.h"

#include "app/FeatureServices.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Office.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "features/dataanalysis/DAChatView.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DataAnalysisCenterView.h"
#include "office/presentation/PPTService.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>

namespace {

using DataAnalysisWiringTest = AppServicesTestBed;

TEST_F(DataAnalysisWiringTest, TheChatFollowsTheTenantAndHandsAnswersOn) {
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t-1"}}));
  fake.on("GET", "/?action=da_status",
          FakeReply::envelope(QJsonObject{
              {"steps", QJsonArray{QJsonObject{
                            {"step", "done"}, {"status", "done"}, {"content", "毛利率 38.2%"}}}},
              {"done", true},
              {"input_tokens", 40},
              {"output_tokens", 12}}));
  AppServices& app = makeServices();
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  Wiring::wireAll(app);
  DAChatViewModel& model = app.features().dataAnalysisChat();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::DAChatViewModel), &model);
  EXPECT_TRUE(model.neighbours.isBound());

  const int input = app.chatEngine().sessionInputTokens();
  const int output = app.chatEngine().sessionOutputTokens();
  model.sendQuestion(QStringLiteral("徐汇店毛利率？"), QStringLiteral("B7"), {});
  ASSERT_TRUE(::waitUntil([&] { return !model.isWaiting(); }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(model.messages().last().text, "毛利率 38.2%");
  EXPECT_EQ(app.chatEngine().sessionInputTokens(), input + 40);
  EXPECT_EQ(app.chatEngine().sessionOutputTokens(), output + 12);

  // The answer goes to the office centre's presentation chat.
  app.state().setShowingDataAnalysis(true);
  model.makePresentation(QStringLiteral("毛利率 38.2%"));
  PPTService& slides = app.features().presentationChat();
  ASSERT_TRUE(::waitUntil([&] { return app.state().showingOfficeCenter(); }));
  EXPECT_FALSE(app.state().showingDataAnalysis());
  EXPECT_EQ(slides.selectedCapabilityId(), "ppt_generate");
  EXPECT_EQ(slides.pendingInputDraft(),
            "请把下面这份数据分析做成一份 PPT，突出关键结论和数据对比：\n\n毛利率 38.2%");

  // Another tenant's conversation after the reset; the first one stays stored.
  app.config().setTenantCode(QStringLiteral("tenant-2"));
  app.state().resetForTenantChange();
  ASSERT_TRUE(::waitUntil([&] { return model.messages().isEmpty(); }));
  EXPECT_TRUE(app.settings().contains(QStringLiteral("da_chat_messages_v1_tenant-1")));
}

// 生成云文档 opens the new document in the app's own cloud-document window, by its id, as the
// asset library's documents open.
TEST_F(DataAnalysisWiringTest, AnAnswerMadeACloudDocumentOpensInTheAppsDocumentWindow) {
  AppServices& app = makeServices();
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  Wiring::wireAll(app);
  // A page of the document site (https on its host).
  QUrl page = app.features().cloudDocWindows().baseURL();
  ASSERT_FALSE(page.host().isEmpty());
  page.setScheme(QStringLiteral("https"));
  page.setPath(QStringLiteral("/d/DaReport1217"));
  fake.onAction(QStringLiteral("da_to_doc"),
                FakeReply::envelope(QJsonObject{{"doc_url", page.toString()}}));
  QList<QString> opened;
  auto targets = std::make_shared<FakeShellTargets>();
  targets->openCloudDoc = [&opened](const QString& id, const auto&) { opened.append(id); };
  FakeShellTargets::bindTo(targets, app.shellTargets());

  DAChatViewModel& model = app.features().dataAnalysisChat();
  model.exportToCloudDoc(QStringLiteral("12 月销售额 128.4 万"), QStringLiteral("数据分析报告"));
  ASSERT_TRUE(::waitUntil([&] { return !opened.isEmpty(); }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(opened, QList<QString>{"DaReport1217"});
}

TEST_F(DataAnalysisWiringTest, ALinkOpensTheCentreWithTheQuestionInTheComposer) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  Wiring::wireAll(app);
  app.state().setIsAuthenticated(true);
  app.router().handle(
      QUrl(QStringLiteral("velto://data?text=%E6%9C%AC%E6%9C%88%E9%94%80%E5%94%AE%E9%A2%9D")));
  ASSERT_TRUE(::waitUntil([&] { return app.state().showingDataAnalysis(); }));

  // The main window's content column shows the centre, and its composer took the question.
  const auto shownCentre = []() -> DataAnalysisCenterView* {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* centre = top->findChild<DataAnalysisCenterView*>(); centre && centre->isVisible())
        return centre;
    return nullptr;
  };
  ASSERT_TRUE(::waitUntil([&] { return shownCentre() != nullptr; }));
  EXPECT_EQ(shownCentre()->chat()->composer()->toPlainText(), "本月销售额");
  EXPECT_FALSE(app.features().dataAnalysisChat().pendingQuestionDraft().has_value());
  EXPECT_EQ(Wiring::makeDataAnalysisCentre(app, QStringLiteral("SkillStoreView")), nullptr);
}

}  // namespace
