#include "TaskRunnerTestBed.h"

#include "support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

class ScreenshotTaskTest : public TaskRunnerTestBed {
 protected:
  void SetUp() override {
    TaskRunnerTestBed::SetUp();
    fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  }

  // Each request is a task of its own, with an id of its own.
  void requestScreenshot(const QString& requester = me) {
    runner->executeReceivedTask(
        QJsonObject{{"task_id", QStringLiteral("shot-123456789-%1").arg(++shots)},
                    {"user_id", requester},
                    {"user_input", "看看屏幕"},
                    {"task_type", "screen_capture"}});
  }

  int shots = 0;

  QStringList leftoverScreenshots() const {
    return QDir(temporaryFolder()).entryList(QDir::Files | QDir::Hidden);
  }
};

TEST_F(ScreenshotTaskTest, TheScreenIsUploadedReportedAndSentWithoutAFileLeftBehind) {
  answerFeishu();
  fake.onAction(QStringLiteral("upload_screenshot"),
                FakeReply::envelope(QJsonObject{{"image_key", "img_1"}}));
  LogCapture log(QStringLiteral("TaskPoll"));
  requestScreenshot();
  ASSERT_TRUE(waitUntil([&] { return bubbles.size() == 2; }));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));

  ASSERT_EQ(capture.paths.size(), 1);
  EXPECT_TRUE(capture.paths.first().startsWith(temporaryFolder() + "/screenshot_"));
  EXPECT_TRUE(leftoverScreenshots().isEmpty());
  const RecordedRequest upload = fake.requestsFor(QStringLiteral("upload_screenshot")).first();
  ASSERT_EQ(upload.parts.size(), 1);
  EXPECT_EQ(upload.parts.first().name, "file");
  EXPECT_EQ(upload.parts.first().fileName, "screenshot.jpg");
  EXPECT_EQ(taskResults(),
            (QList<QJsonObject>{
                {{"status", "success"}, {"image_key", "img_1"}, {"resolution", "1920x1080"}}}));
  EXPECT_EQ(
      feishuCalls(QStringLiteral("send_image")),
      (QList<QJsonObject>{
          {{"receive_id", "on_me"}, {"receive_id_type", "union_id"}, {"image_key", "img_1"}}}));
  EXPECT_EQ(bubbles.last(), (Bubble{"截图已发送 ✓", BubbleColor::success, 3}));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("执行截图任务: shot-123...")));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("✓ 截图成功: ") + capture.paths.first() +
                                      QStringLiteral(" [1920x1080]")));
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(ScreenshotTaskTest, FailuresAreReportedToTheServiceAndTheUser) {
  const struct {
    const char* name;
    bool captured;
    FakeReply upload;
    QJsonObject result;
    QString feishu;
    Bubble bubble;
  } cases[] = {
      {"capture fails",
       false,
       FakeReply::envelope(),
       {{"status", "error"}, {"message", "截图失败"}},
       "❌ 截图失败，无法读取屏幕画面",
       {"截图失败 ❌", BubbleColor::error, 3}},
      {"upload refused",
       true,
       FakeReply::failure(1, QStringLiteral("too big")),
       {{"status", "error"}, {"message", "上传失败: Server error: too big"}},
       "❌ 截图失败：Server error: too big",
       {"截图上传失败 ❌", BubbleColor::error, 3}},
  };
  int count = 0;
  for (const auto& c : cases) {
    answerFeishu();
    capture.succeed = c.captured;
    fake.onAction(QStringLiteral("upload_screenshot"), c.upload);
    requestScreenshot();
    ++count;
    ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result"), count)) << c.name;
    ASSERT_TRUE(waitUntil([&] { return feishuCalls("send_message").size() == count; })) << c.name;
    EXPECT_EQ(taskResults().last(), c.result) << c.name;
    EXPECT_EQ(feishuCalls("send_message").last().value("content").toString(), c.feishu) << c.name;
    EXPECT_EQ(bubbles.last(), c.bubble) << c.name;
    EXPECT_TRUE(leftoverScreenshots().isEmpty()) << c.name;
  }
  EXPECT_EQ(fake.requestsFor(QStringLiteral("upload_screenshot")).size(), 1);
}

TEST_F(ScreenshotTaskTest, APictureWithoutSizeAndAnImageThatCannotBeSent) {
  answerFeishu({QStringLiteral("send_image")});
  fake.onAction(QStringLiteral("upload_screenshot"),
                FakeReply::envelope(QJsonObject{{"image_key", "img_2"}}));
  capture.sizeText = std::nullopt;
  LogCapture log(QStringLiteral("TaskPoll"));
  requestScreenshot();
  ASSERT_TRUE(waitUntil([&] { return bubbles.size() == 2; }));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));
  EXPECT_EQ(taskResults().first().value("resolution").toString(), QString());
  EXPECT_TRUE(log.messages().contains(QStringLiteral("✓ 截图成功: ") + capture.paths.first() +
                                      QStringLiteral(" [?]")));
  EXPECT_EQ(bubbles.last(), (Bubble{"截图上传成功但发送失败", BubbleColor::warning, 3}));
}

TEST_F(ScreenshotTaskTest, OnlyTheTaskTypeMakesAScreenshotTaskAndOnlyForTheSignedInUser) {
  answerFeishu();
  fake.on("POST", eventsPath, FakeReply::events({{{"type", "chunk"}, {"content", "好"}}}));
  runner->executeReceivedTask(
      QJsonObject{{"task_id", "t1"}, {"user_input", "帮我截屏 SCREENSHOT"}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  EXPECT_TRUE(capture.paths.isEmpty());

  LogCapture log(QStringLiteral("TaskPoll"));
  requestScreenshot(QStringLiteral("on_other"));
  requestScreenshot(QString());
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result"), 3));
  ASSERT_TRUE(waitUntil([&] { return runner->queuedTaskCount() == 0; }));
  EXPECT_TRUE(capture.paths.isEmpty());
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("upload_screenshot")).isEmpty());
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("[TaskPoll] ⛔ 拒绝截图任务：请求者 on_other 不是本机登录用户")));
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("[TaskPoll] ⛔ 拒绝截图任务：请求者 (EMPTY) 不是本机登录用户")));
}

TEST_F(ScreenshotTaskTest, AnUploadThatAnswersAfterTheOwnerLeftIsNeitherReportedNorSent) {
  answerFeishu();
  fake.onAction(QStringLiteral("upload_screenshot"),
                FakeReply::envelope(QJsonObject{{"image_key", "img_A"}}).withDelay(1s));
  LogCapture log(QStringLiteral("TaskPoll"));
  requestScreenshot();
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("upload_screenshot")));
  const qsizetype requestsBefore = fake.requests().size();
  const qsizetype bubblesBefore = bubbles.size();
  changeOwner(OwnerChange::signOutAndIn);

  ASSERT_TRUE(waitUntil(
      [&] {
        return fake.requests().size() > requestsBefore ||
               log.messages().contains(
                   QStringLiteral("[TaskPoll] ⛔ 已丢弃截图任务 shot-123... 的结果：任务开始后已退"
                                  "出登录、换了用户或团队，或任务运行已停止"));
      },
      5s));
  // Anything sent late would show here.
  waitUntil([&] { return fake.requests().size() > requestsBefore; }, 300ms);
  EXPECT_EQ(fake.requests().size(), requestsBefore)
      << fake.requests().constLast().path.toStdString() << " "
      << fake.requests().constLast().action().toStdString();
  EXPECT_TRUE(taskResults().isEmpty());
  EXPECT_TRUE(feishuCalls(QStringLiteral("send_image")).isEmpty());
  EXPECT_EQ(bubbles.size(), bubblesBefore);
  EXPECT_TRUE(leftoverScreenshots().isEmpty());
}

}  // namespace
