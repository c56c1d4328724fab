// The one-click diagnostic upload against the fake service: the slot and the registration over
// the client, the PUT to an https slot the fake serves with its test certificate.
#include "diagnostics/DiagnosticUpload.h"

#include "core/AppLogger.h"
#include "diagnostics/IncidentRecorder.h"
#include "platform/Paths.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

struct UploadOutcome {
  std::optional<DiagnosticUpload::Result> result;
  QString error;
  bool done = false;
};

class DiagnosticUploadTest : public ::testing::Test, protected ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    ASSERT_GT(fake.startTls(), 0);
    QObject::connect(
        &network, &QNetworkAccessManager::sslErrors, &network,
        [](QNetworkReply* reply, const QList<QSslError>&) { reply->ignoreSslErrors(); });
    incidents =
        std::make_unique<IncidentRecorder>(Paths::home() + QStringLiteral("/incidents.json"),
                                           *diagnostics, AppLogger::shared(), clock);
    bundle = std::make_unique<SupportBundle>(SupportBundle::Environment{
        .context = *diagnostics, .logFolder = Paths::home() + QStringLiteral("/logs")});
    upload = std::make_unique<DiagnosticUpload>(
        DiagnosticUpload::Environment{.bundle = *bundle,
                                      .api = *client,
                                      .network = network,
                                      .incidents = *incidents,
                                      .identity = [this] { return identity; }});
  }

  // Starts an upload; `onProgress` runs at each progress text.
  std::shared_ptr<UploadOutcome> start(std::function<void(const QString&)> onProgress = {}) {
    auto outcome = std::make_shared<UploadOutcome>();
    upload->uploadBundle(
        [this, onProgress](const QString& text) {
          progress.append(text);
          if (onProgress) onProgress(text);
        },
        [outcome](const std::optional<DiagnosticUpload::Result>& result, const QString& error) {
          outcome->result = result;
          outcome->error = error;
          outcome->done = true;
        });
    return outcome;
  }

  void offerSlot(const QString& url) {
    fake.onAction(
        "diagnostic_upload_token",
        FakeReply::envelope(QJsonObject{{"upload_url", url}, {"object_key", "diag/1.zip"}}));
    fake.onAction("report_diagnostic_upload", FakeReply::envelope(QJsonObject{{"log_id", "L-9"}}));
  }

  QString slotURL() const {
    return QStringLiteral("https://127.0.0.1:") + QString::number(fake.tlsPort()) +
           QStringLiteral("/oss/put");
  }

  static QStringList leftZips() {
    return QDir(Paths::privateTempDirectory())
        .entryList({QStringLiteral("velto-diag-*.zip")}, QDir::Files);
  }

  QNetworkAccessManager network;
  DiagnosticUpload::Identity identity{QStringLiteral("token-1"), QStringLiteral("t1"),
                                      QStringLiteral("u1")};
  std::unique_ptr<IncidentRecorder> incidents;
  std::unique_ptr<SupportBundle> bundle;
  std::unique_ptr<DiagnosticUpload> upload;
  QStringList progress;
};

TEST_F(DiagnosticUploadTest, ThePutCarriesOnlyTheZipTypeAndTheUploadIsRegistered) {
  const QStringList zipsBefore = leftZips();
  offerSlot(slotURL());
  fake.on("PUT", QStringLiteral("/oss/put"), FakeReply::raw(200, {}));
  auto outcome = start();
  ASSERT_TRUE(waitUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
  ASSERT_TRUE(outcome->result) << outcome->error.toStdString();
  EXPECT_EQ(outcome->result->objectKey, "diag/1.zip");
  EXPECT_EQ(outcome->result->logId, "L-9");
  EXPECT_EQ(progress, QStringList({"正在打包诊断日志…", "正在获取上传凭证…", "正在上传诊断包…"}));
  RecordedRequest put;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "PUT") put = request;
  EXPECT_EQ(put.header("Content-Type"), "application/zip");
  for (const char* header : {"Authorization", "X-Device-Token", "X-Device-ID", "User-Tenant-Code"})
    EXPECT_TRUE(put.header(header).isEmpty()) << header;
  EXPECT_TRUE(put.body.startsWith("PK"));
  const IncidentRecorder::Event event = incidents->recent(1).value(0);
  EXPECT_EQ(event.code, "upload_success");
  EXPECT_EQ(event.dimensions.value("log_id"), "L-9");
  EXPECT_EQ(leftZips(), zipsBefore);
}

TEST_F(DiagnosticUploadTest, FailuresEndWithTheirTextsAndLeaveNoZip) {
  const QStringList zipsBefore = leftZips();
  struct Case {
    const char* name;
    bool httpsSlot;
    int putStatus;
    const char* changeAt;  // the progress text at which the signed-in identity changes
    const char* expected;
  };
  const Case cases[] = {
      {"201", true, 201, nullptr, "上传失败（HTTP 201），请稍后重试"},
      {"http slot", false, 200, nullptr, "无法获取上传凭证，请稍后重试"},
      {"identity change while packing", true, 200, "正在打包诊断日志…",
       "登录身份已变化，上报已停止"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity.tenantCode = QStringLiteral("t1");
    offerSlot(c.httpsSlot ? slotURL() : fake.baseURL() + QStringLiteral("/oss/put"));
    fake.on("PUT", QStringLiteral("/oss/put"), FakeReply::raw(c.putStatus, {}));
    const qsizetype requestsBefore = fake.requests().size();
    auto outcome = start([this, &c](const QString& text) {
      if (c.changeAt && text == QString::fromUtf8(c.changeAt)) identity.tenantCode = "t2";
    });
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
    EXPECT_EQ(outcome->error, QString::fromUtf8(c.expected));
    EXPECT_FALSE(outcome->result);
    const QList<RecordedRequest> sent = fake.requests().mid(requestsBefore);
    if (!c.httpsSlot || c.changeAt)
      for (const RecordedRequest& request : sent) EXPECT_NE(request.method, "PUT");
    if (c.changeAt) EXPECT_TRUE(sent.isEmpty());
  }
  EXPECT_EQ(leftZips(), zipsBefore);
}

TEST_F(DiagnosticUploadTest, ASecondCallWhileOneRunsIsRefusedAtOnce) {
  offerSlot(slotURL());
  fake.on("PUT", QStringLiteral("/oss/put"), FakeReply::raw(200, {}));
  auto first = start();
  auto second = start();
  ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, std::chrono::seconds(20)));
  EXPECT_EQ(second->error, "已有诊断包正在上报，请稍候");
  EXPECT_TRUE(first->result) << first->error.toStdString();
  EXPECT_EQ(progress.count("正在打包诊断日志…"), 1);
  auto third = start();
  ASSERT_TRUE(waitUntil([&] { return third->done; }, std::chrono::seconds(20)));
  EXPECT_TRUE(third->result) << third->error.toStdString();
}

}  // namespace
