#include "AgentTestBed.h"

#include "platform/DesktopNotifier.h"
#include "support/ClientRig.h"

#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>

#include <future>
#include <thread>

namespace {

// Records the notices it is asked to show.
class RecordingNotifier : public DesktopNotifier {
 public:
  void notify(const Notice& notice, NotifyCompletion completion) override {
    notices.append(notice);
    completion(7, {});
  }
  void probe(ProbeCompletion completion) override { completion(true, {}); }
  QList<Notice> notices;
};

class ServiceActionsTest : public AgentTestBed, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    config->setDeviceId(QStringLiteral("device-1"));
    config->setTenantCode(QStringLiteral("acme"));
    keychain.save(QStringLiteral("tok-1"), KeychainManager::deviceTokenKey);
    client->setCachedToken(QStringLiteral("tok-1"));
    dispatcher_->service().bind(std::make_shared<GivenServiceAccess>(GivenServiceAccess::Parts{
        .client = client.get(), .settings = settings.get(), .notifier = &notifier, .devices = {}}));
  }
  // Off the test's thread, which the client and the notifier live on.
  QJsonObject call(const QString& action, const QJsonObject& arguments) {
    std::promise<QJsonObject> reply;
    std::thread worker([&] { reply.set_value(run(action, arguments)); });
    std::future<QJsonObject> future = reply.get_future();
    waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(30));
    worker.join();
    return future.get();
  }

  RecordingNotifier notifier;
};

TEST_F(ServiceActionsTest, UploadSendsTheFileAsAFormInTheUsersName) {
  writeFile(at("notes.txt"), "hello");
  fake.on("POST", "/api/native/file/upload",
          FakeReply::json(QJsonObject{{"oss_ref", "oss://r/1"}}));
  EXPECT_EQ(call(QStringLiteral("oss_upload"), {{"path", "notes.txt"}}),
            (QJsonObject{
                {"ok", true}, {"oss_ref", "oss://r/1"}, {"filename", "notes.txt"}, {"size", 5}}));
  const QList<RecordedRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 1);
  expectCommonHeaders(requests[0], "tok-1", "acme");
  ASSERT_EQ(requests[0].parts.size(), 1);
  EXPECT_EQ(requests[0].parts[0].name, "file");
  EXPECT_EQ(requests[0].parts[0].fileName, "notes.txt");
  EXPECT_EQ(requests[0].parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(requests[0].parts[0].content, "hello");
  EXPECT_TRUE(
      requests[0].header("Content-Type").startsWith("multipart/form-data; boundary=velto-"));
}

TEST_F(ServiceActionsTest, LargeImagesAreShrunkUnlessKeptAsTheyAre) {
  QImage image(2400, 1600, QImage::Format_RGB32);
  // Noise: the PNG stays large, so the shrunk JPEG is smaller.
  QRandomGenerator noise(42);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, noise.generate() | 0xFF000000u);
  ASSERT_TRUE(image.save(at("big.png")));
  fake.on("POST", "/api/native/file/upload",
          FakeReply::json(QJsonObject{{"oss_ref", "oss://r/2"}}));
  const QJsonObject shrunk =
      call(QStringLiteral("oss_upload"),
           {{"path", "big.png"}, {"image_trigger_bytes", 1000}, {"image_max_edge", 1200}});
  ASSERT_TRUE(shrunk.value("ok").toBool()) << shrunk.value("error").toString().toStdString();
  EXPECT_EQ(shrunk.value("compressed"), true);
  EXPECT_EQ(shrunk.value("original_filename"), "big.png");
  EXPECT_EQ(shrunk.value("original_width"), 2400);
  EXPECT_EQ(shrunk.value("width"), 1200);
  EXPECT_NE(shrunk.value("filename"), "big.png");
  const QJsonObject kept =
      call(QStringLiteral("oss_upload"),
           {{"path", "big.png"}, {"keep_original", true}, {"image_trigger_bytes", 1000}});
  EXPECT_EQ(kept.keys(), (QStringList{"filename", "ok", "oss_ref", "size"}));
  EXPECT_EQ(kept.value("filename"), "big.png");
}

TEST_F(ServiceActionsTest, UploadFailuresAndRefusals) {
  writeFile(at("a.txt"), "a");
  fake.on("POST", "/api/native/file/upload",
          FakeReply::json(QJsonObject{{"detail", "quota exceeded"}}, 400));
  EXPECT_EQ(call(QStringLiteral("oss_upload"), {{"path", "a.txt"}}).value("error"),
            "oss_upload failed: quota exceeded");
  EXPECT_EQ(call(QStringLiteral("oss_upload"), {}).value("error"), "missing path");
  EXPECT_EQ(call(QStringLiteral("oss_upload"), {{"path", "none.txt"}}).value("error"),
            "file not found: " + at("none.txt"));
  EXPECT_FALSE(
      call(QStringLiteral("oss_upload"), {{"path", home() + "/x.txt"}}).value("ok").toBool());
  client->setCachedToken(std::nullopt);
  const qsizetype before = fake.requests().size();
  EXPECT_EQ(call(QStringLiteral("oss_upload"), {{"path", "a.txt"}}).value("error"),
            "not logged in (no device token)");
  EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(ServiceActionsTest, FeishuUpdatesReportWhetherTheServiceConfirmed) {
  fake.onAction("feishu_proxy", QList<FakeReply>{FakeReply::envelope(QJsonObject{}),
                                                 FakeReply::failure(500, "no")});
  EXPECT_EQ(call(QStringLiteral("feishu_update"), {{"message_id", "om_1"}, {"content", "新内容"}}),
            (QJsonObject{{"ok", true}, {"updated", true}}));
  EXPECT_EQ(call(QStringLiteral("feishu_update"), {{"message_id", "om_1"}, {"content", "x"}}),
            (QJsonObject{{"ok", true}, {"updated", false}}));
  EXPECT_EQ(call(QStringLiteral("feishu_update"), {{"message_id", "om_1"}}).value("error"),
            "missing message_id or content");
  EXPECT_EQ(fake.requestsFor("feishu_proxy").at(0).json().value("params").toObject(),
            (QJsonObject{{"message_id", "om_1"}, {"content", "新内容"}}));
}

TEST_F(ServiceActionsTest, NotifyPostsTheTitleAndBody) {
  EXPECT_EQ(call(QStringLiteral("notify"), {{"title", "完成"}}),
            (QJsonObject{{"ok", true}, {"sent", true}}));
  EXPECT_EQ(call(QStringLiteral("notify"), {{"title", "t"}, {"body", "b"}}).value("sent"), true);
  EXPECT_EQ(call(QStringLiteral("notify"), {{"body", "b"}}).value("error"), "missing title");
  ASSERT_EQ(notifier.notices.size(), 2);
  EXPECT_EQ(notifier.notices[0].title, "完成");
  EXPECT_EQ(notifier.notices[0].body, "");
  EXPECT_EQ(notifier.notices[1].body, "b");
}

}  // namespace
