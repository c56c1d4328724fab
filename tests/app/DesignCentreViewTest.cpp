// The design centre as the app shows it: a design task that passes its deadline unfinished is
// told in the centre's own notice strip above the page, and its 重试 follows the task again.
#include "AppServicesTestBed.h"
#include "app/DesignCentreView.h"
#include "features/scenehall/DesignService.h"
#include "platform/Clock.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kDesignTaskStatus = QStringLiteral("/client/creation/task_status");

// On the app's services, made first: what the centre and its service log goes to the app's
// logger, and no case leaves a logger made by default behind for the next one's services.
class DesignCentreViewTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("tok-1"));
    AppServices& app = makeServices();
    app.config().setUserUnionId(QStringLiteral("union-1"));
    app.config().setTenantCode(QStringLiteral("tenant-1"));
  }
  qsizetype statusAsks() const {
    qsizetype asked = 0;
    for (const RecordedRequest& request : fake.requests())
      asked += request.path == kDesignTaskStatus;
    return asked;
  }

  QNetworkAccessManager session;
  ManualClock clock;
};

TEST_F(DesignCentreViewTest, AStalledTaskIsToldAboveThePageAndItsRetryFollowsItAgain) {
  fake.on("GET", "/client/creation/history?type=design",
          FakeReply::envelope(QJsonObject{
              {"records",
               QJsonArray{QJsonObject{
                   {"taskId", "t1"}, {"capability", "poster_design"}, {"status", "running"}}}}}));
  fake.on("GET", kDesignTaskStatus, FakeReply::envelope(QJsonObject{{"status", "processing"}}));
  DesignService design(services->client(), session, services->config(), services->settings(), clock,
                       60ms);
  design.setPollDeadline(300ms);
  auto* page = new QWidget;
  DesignCentreView centre(design, page, services->theme());
  centre.resize(900, 600);
  centre.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&centre));
  EXPECT_EQ(page->parentWidget(), &centre);
  EXPECT_TRUE(page->isVisible());
  ASSERT_TRUE(::waitUntil([&] { return design.isGenerating(); }));
  EXPECT_FALSE(centre.stallNotice()->isVisible());
  EXPECT_TRUE(centre.stallText().isEmpty());

  ASSERT_TRUE(::waitUntil([&] { return centre.stallNotice()->isVisible(); },
                          std::chrono::milliseconds(10000)));
  EXPECT_EQ(centre.stallText(), QStringLiteral("设计任务 15 分钟仍未完成，已停止查询进度"));
  EXPECT_TRUE(page->isVisible());

  fake.on("GET", kDesignTaskStatus,
          FakeReply::envelope(
              QJsonObject{{"status", "succeeded"}, {"outputUrl", "https://oss/p.png"}}));
  const qsizetype asked = statusAsks();
  auto* retry = centre.stallNotice()->findChild<KitButton*>();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("重试"));
  retry->click();
  EXPECT_FALSE(centre.stallNotice()->isVisible());
  EXPECT_TRUE(design.isGenerating());
  ASSERT_TRUE(
      ::waitUntil([&] { return !design.isGenerating(); }, std::chrono::milliseconds(10000)));
  EXPECT_GT(statusAsks(), asked);
  EXPECT_FALSE(centre.stallNotice()->isVisible());
}

}  // namespace
