// Legacy conversion against the fake service: the request, the texts of each reply, refusals
// that send nothing, one conversion at a time, and cancelled conversions.
#include "office/OfficeConversion.h"
#include "support/FakeService.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

const QString kConvert = QStringLiteral("/api/native/office/convert");
const QString kUnchanged = QStringLiteral("原件未修改。");

class OfficeConversionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  // The outcome's text: "bytes:<body>" or the failure.
  QString convert(const QByteArray& bytes, const QString& path, QString base = {}) {
    if (base.isNull()) base = service.baseURL() + "/";
    std::optional<QString> result;
    conversion.convert(
        bytes, path, base,
        [](QNetworkRequest& request) {
          request.setRawHeader("X-Common", "yes");
          request.setRawHeader("Content-Type", "text/plain");
        },
        [this](const QString& text) { progress << text; },
        [&](OfficeOutcome<QByteArray> outcome) {
          result = outcome.isOk() ? "bytes:" + QString::fromLatin1(outcome.value())
                                  : outcome.error().message;
        });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10s));
    return result.value_or("no answer");
  }

  FakeService service;
  QNetworkAccessManager network;
  OfficeConversion conversion{network};
  QStringList progress;
};

TEST_F(OfficeConversionTest, ADocIsPostedWithItsTypeAndItsPackageComesBack) {
  service.on("POST", kConvert,
             FakeReply::raw(200, "PK\x03\x04docx", "application/octet-stream")
                 .withHeader("X-Converted-Ext", "  .DOCX\t"));
  EXPECT_EQ(convert("legacy-bytes", "/f/Old.DOC"), "bytes:PK\x03\x04docx");
  ASSERT_EQ(service.requests().size(), 1);
  const RecordedRequest request = service.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kConvert);
  EXPECT_EQ(request.query.toString(), "ext=doc");
  EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(request.header("X-Client-OS"), "macos");
  EXPECT_EQ(request.header("X-Common"), "yes");
  EXPECT_EQ(request.body, "legacy-bytes");
  EXPECT_EQ(progress, QStringList{"正在云端转换旧版文件；原件保持不变…"});

  // Other kinds come back untouched without a request; bad input is refused before one.
  EXPECT_EQ(convert("same", "/f/a.docx"), "bytes:same");
  EXPECT_EQ(convert("", "/f/a.xls"), "旧版文件为空，无法转换。" + kUnchanged);
  EXPECT_EQ(
      convert(QByteArray(31'457'281, 'x'), "/f/a.xls"),
      "旧版文件超过 30MB，暂不支持云端转换，请用 Word／Excel 另存为新格式后打开。" + kUnchanged);
  for (const char* base : {"", "ftp://host/api", "https://"})
    EXPECT_EQ(convert("x", "/f/a.doc", base).toStdString(), "云端转换服务地址未配置") << base;
  EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(OfficeConversionTest, EachReplyGivesItsText) {
  const QString invalidDocx =
      "云端转换结果无效（应为 docx），请重试或用 Word／Excel 另存为新格式后打开。" + kUnchanged;
  const struct {
    FakeReply reply;
    QString expected;
  } cases[] = {
      {FakeReply::raw(200, "PKx").withHeader("X-Converted-Ext", "xlsx"), invalidDocx},
      {FakeReply::raw(200, "ZZx").withHeader("X-Converted-Ext", "docx"), invalidDocx},
      {FakeReply::raw(200, "").withHeader("X-Converted-Ext", "docx"), invalidDocx},
      {FakeReply::raw(400, ""), "旧版文件无效或已损坏，无法转换。" + kUnchanged},
      {FakeReply::raw(401, ""), "登录已过期或未登录，请重新登录后再打开旧版文件。" + kUnchanged},
      {FakeReply::json(QJsonObject{{"message", " 令牌失效 "}}, 401),
       "令牌失效（请重新登录后重试）"},
      {FakeReply::json(QJsonObject{{"message", "请重新登录"}}, 401), "请重新登录"},
      {FakeReply::json(QJsonObject{{"message", QString(400, u'长')}}, 422), QString(300, u'长')},
      {FakeReply::raw(413, ""),
       "旧版文件超过 30MB，暂不支持云端转换，请用 Word／Excel 另存为新格式后打开。" + kUnchanged},
      {FakeReply::raw(422, ""),
       "旧版文件转换失败，请用 Word／Excel 另存为新格式后打开。" + kUnchanged},
      {FakeReply::raw(502, ""), "云端转换进程异常，请稍后重试。" + kUnchanged},
      {FakeReply::raw(503, ""), "云端转换服务暂不可用，请稍后重试。" + kUnchanged},
      {FakeReply::raw(504, ""),
       "云端转换超时，请稍后重试或用 Word／Excel 另存为新格式后打开。" + kUnchanged},
      {FakeReply::raw(500, "oops"), "云端转换失败（HTTP 500），请稍后重试。" + kUnchanged},
  };
  for (const auto& c : cases) {
    service.on("POST", kConvert, c.reply);
    EXPECT_EQ(convert("bytes", "/f/a.doc").toStdString(), c.expected.toStdString())
        << c.reply.status;
  }
}

TEST_F(OfficeConversionTest, TwoConversionsRunOneAfterTheOther) {
  std::atomic<bool> firstAnswered = false;
  std::atomic<bool> secondSawFirstAnswered = false;
  service.on("POST", kConvert, [&](const RecordedRequest& request) {
    if (request.body == "second") secondSawFirstAnswered = firstAnswered.load();
    return FakeReply::raw(200, "PK-xlsx").withHeader("X-Converted-Ext", "xlsx").withDelay(100ms);
  });
  QStringList done;
  for (const char* name : {"first", "second"})
    conversion.convert(name, "/f/a.xls", service.baseURL(), {}, {},
                       [&, name](OfficeOutcome<QByteArray> outcome) {
                         if (QLatin1String(name) == "first") firstAnswered = true;
                         done << QString::fromLatin1(name) + (outcome.isOk() ? ":ok" : ":failed");
                       });
  ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, 10s));
  EXPECT_EQ(done, (QStringList{"first:ok", "second:ok"}));
  EXPECT_TRUE(secondSawFirstAnswered);
}

TEST_F(OfficeConversionTest, ACancelledConversionNeverAnswersAndHandsTheGateOn) {
  auto gate = std::make_shared<StreamGate>();
  const std::shared_ptr<void> release(nullptr, [gate](void*) { gate->open(); });
  service.on("POST", kConvert, [gate](const RecordedRequest&) {
    gate->pass();
    return FakeReply::raw(200, "PK-xlsx").withHeader("X-Converted-Ext", "xlsx");
  });
  QStringList done;
  const auto convert = [&](const char* name) {
    return conversion.convert(name, "/f/a.xls", service.baseURL(), {}, {},
                              [&done, name](OfficeOutcome<QByteArray>) { done << name; });
  };
  const OfficeConversion::Cancel uploading = convert("uploading");
  const OfficeConversion::Cancel waiting = convert("waiting");
  convert("last");
  ASSERT_TRUE(service.waitForRequests(1));
  waiting();    // still waiting for the gate: it never posts
  uploading();  // its upload is aborted
  gate->open();
  // The last one answers only after the two before it have given up their turns.
  ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }, 10s));
  EXPECT_EQ(done, QStringList{"last"});
  ASSERT_EQ(service.requests().size(), 2);
  EXPECT_EQ(service.requests().at(0).body, "uploading");
  EXPECT_EQ(service.requests().at(1).body, "last");
}

}  // namespace
