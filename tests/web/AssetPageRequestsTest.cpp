// Library items and remote files pages hand the app ("asset.attach", "file.preview") and a
// document chat's attachments, with files served by the fake service over loopback.
#include "core/AssetItem.h"
#include "core/LoggedText.h"
#include "state/BubbleColor.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/FakeWebPageNeighbours.h"
#include "web/OfficeAttachmentCache.h"
#include "web/OwnerConfig.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/ChatFileOpen.h"
#include "web/host/WebPageServices.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Payload = QMap<QString, QString>;

TEST(AssetRecordsTest, ItemsAndPageRequestsReadAsTabled) {
  const std::optional<AssetItem> bare =
      AssetItem::fromJSON({{"id", 3}, {"kind", "image"}, {"refId", "r1"}, {"sourcePageUrl", ""}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->category, "image");
  EXPECT_FALSE(bare->attachable);
  EXPECT_EQ(bare->sourcePageUrl, std::nullopt);
  EXPECT_EQ(bare->displayTitle(), "图片·r1");
  EXPECT_FALSE(AssetItem::fromJSON({{"id", "7"}, {"kind", "image"}, {"refId", "r"}}));
  EXPECT_FALSE(AssetItem::fromJSON({{"id", 7}, {"refId", "r"}}));
  EXPECT_FALSE(AssetItem::fromJSON({{"id", 7.5}, {"kind", "image"}, {"refId", "r"}}));

  const std::optional<AssetAttachRequest> attach =
      AssetAttachRequest::fromPayload({{"kind", " image "},
                                       {"refId", "a1"},
                                       {"thumbUrl", "ftp://h/x.png"},
                                       {"outputUrl", " HTTPS://h/x.png "}});
  ASSERT_TRUE(attach);
  EXPECT_EQ(*attach, (AssetAttachRequest{"image", "a1", "a1", std::nullopt, "HTTPS://h/x.png"}));
  EXPECT_EQ(attach->itemJSON(), (QJsonObject{{"id", 0},
                                             {"kind", "image"},
                                             {"refId", "a1"},
                                             {"title", "a1"},
                                             {"attachable", true},
                                             {"outputUrl", "HTTPS://h/x.png"}}));
  EXPECT_FALSE(AssetAttachRequest::fromPayload({{"kind", "image"}, {"refId", "  "}}));

  const std::optional<AssetFilePreviewRequest> preview =
      AssetFilePreviewRequest::fromPayload({{"url", "  https://h/f.pdf "}});
  ASSERT_TRUE(preview);
  EXPECT_EQ(*preview, (AssetFilePreviewRequest{"https://h/f.pdf", "文件", ""}));
  EXPECT_EQ(AssetItem::fromJSON(preview->itemJSON())->refId, "文件");
  for (const char* bad : {"/f.pdf", "https:///f.pdf", "ftp://h/f.pdf", " "})
    EXPECT_FALSE(AssetFilePreviewRequest::fromPayload({{"url", bad}})) << bad;
}

TEST(AssetAttachTest, FileNamesFollowTheDisplayTitleAndTheFileAddress) {
  struct Case {
    const char* title;
    const char* kind;
    const char* refId;
    std::optional<QString> outputUrl;
    QString expected;
  };
  // 39 letters and an emoji with its skin tone: one character, kept whole.
  const QString emoji = QString(39, 'a') + QString::fromUtf8("👍🏽") + "tail";
  const Case cases[] = {
      {"海报/终稿", "image", "r", "https://h/x/y.png?sig=1", "海报_终稿.png"},
      {"", "image", "abcdefghijk", std::nullopt, "图片·abcdefgh.bin"},
      {"  ", "custom", "abcdefghijk", std::nullopt, "custom·abcdefgh.bin"},
      {"视频", "video", "r", "https://h/clips/", "视频.bin"},
      {"x", "file", "r", "https://h/.hidden", "x.bin"},
      {"x", "file", "r", "https://h/a.tar.gz", "x.gz"},
  };
  for (const Case& c : cases) {
    AssetItem item;
    item.title = c.title;
    item.kind = c.kind;
    item.refId = c.refId;
    item.outputUrl = c.outputUrl;
    EXPECT_EQ(AssetPageRequests::attachFileName(item), c.expected) << c.title;
  }
  AssetItem longTitle;
  longTitle.title = QString(45, u'长');
  EXPECT_EQ(AssetPageRequests::attachFileName(longTitle), QString(40, u'长') + ".bin");
  longTitle.title = emoji;
  EXPECT_EQ(AssetPageRequests::attachFileName(longTitle),
            QString(39, 'a') + QString::fromUtf8("👍🏽") + ".bin");
}

// What a page's request reached: toasts, centres closed, items handed on, previews, opens; the
// account is the configuration's, signed in unless a test says otherwise.
struct AssetApp {
  QStringList bubbles, steps;
  bool signedIn = true;
  QString openError;
  OwnerConfig owner;
  WebPageServices services;
  FakeWebPageNeighbours fake;
  std::shared_ptr<WebPageNeighbours> neighbours = fake.bound();

  explicit AssetApp(OfficeAttachmentCache* cache = nullptr) {
    services.config = &owner.config;
    services.downloads = cache;
    fake.showBubble = [this](const QString& text, BubbleColor color, double seconds) {
      EXPECT_EQ(seconds, 3);
      bubbles << (color == BubbleColor::error ? "error:" : "warning:") + text;
    };
    fake.closeAllCenters = [this] { steps << "centres"; };
    fake.assets.attachToChat = [this](const AssetItem& item, const QString& fileName) {
      steps << "attach:" + item.kind + "/" + item.refId + "/" + fileName;
    };
    fake.assets.preview = [this](const AssetItem& item) {
      steps << "preview:" + item.kind + "/" + item.refId + "/" + item.title + "/" +
                   item.outputUrl.value_or("-");
    };
    fake.isAuthenticated = [this] { return signedIn; };
    fake.chatFiles.openOffice = [this](const QString& path,
                                       std::function<void(const QString&)> done) {
      QFile file(path);
      steps << "office:" + QFileInfo(path).fileName() + "=" +
                   (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "?");
      done(openError);
    };
  }
  void attach(const Payload& payload) {
    AssetPageRequests::handleAttach(payload, *neighbours, "VeltoWeb");
  }
  void preview(const Payload& payload) {
    AssetPageRequests::handlePreview(payload, services, *neighbours, "VeltoWeb");
  }
};

TEST(AssetAttachTest, RequestsAttachOrSayWhatIsMissing) {
  struct Case {
    Payload payload;
    QStringList bubbles;
    QStringList steps;
    QString log;
  };
  const Case cases[] = {
      {{},
       {"error:这件产物没能带进对话（缺少标识），请刷新资料库后重试"},
       {},
       "asset.attach 缺 kind / refId，忽略 payload键=[]"},
      {{{"title", "t"}, {"refId", " "}, {"kind", "image"}},
       {"error:这件产物没能带进对话（缺少标识），请刷新资料库后重试"},
       {},
       "asset.attach 缺 kind / refId，忽略 payload键=[\"kind\", \"refId\", \"title\"]"},
      {{{"kind", " image "}, {"refId", "a1"}},
       {},
       {"centres", "attach:image/a1/a1.bin"},
       "网页请求把资料库产物带进对话 kind=image refId=a1"},
      {{{"kind", "video"},
        {"refId", "v9"},
        {"title", "片/头"},
        {"outputUrl", "https://oss.test/v/clip.mp4?Signature=x"}},
       {},
       {"centres", "attach:video/v9/片_头.mp4"},
       "网页请求把资料库产物带进对话 kind=video refId=v9"},
      {{{"kind", "file"}, {"refId", "f"}, {"outputUrl", "ftp://oss.test/a.pdf"}},
       {},
       {"centres", "attach:file/f/f.bin"},
       "网页请求把资料库产物带进对话 kind=file refId=f"},
  };
  for (const Case& c : cases) {
    AssetApp app;
    LogCapture log(QStringLiteral("VeltoWeb"));
    app.attach(c.payload);
    const std::string where = c.log.toStdString();
    EXPECT_EQ(app.bubbles, c.bubbles) << where;
    EXPECT_EQ(app.steps, c.steps) << where;
    EXPECT_EQ(log.messages(), QStringList{c.log});
  }

  // An item the library does not let into the chat stays out, centres untouched.
  AssetApp app;
  AssetItem item;
  item.kind = "ppt";
  item.refId = "p1";
  AssetPageRequests::attach(item, *app.neighbours);
  EXPECT_EQ(app.bubbles, QStringList{"warning:这类产物暂不支持引用到对话"});
  EXPECT_TRUE(app.steps.isEmpty());
}

class FilePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }
  int requestsTo(const QString& path) {
    int count = 0;
    for (const RecordedRequest& request : service.requests()) count += request.path == path;
    return count;
  }
  FakeService service;
  QNetworkAccessManager network;
  OfficeAttachmentCache cache{network, temporaryHome() + "/previews"};
};

TEST_F(FilePreviewTest, OfficeFilesOpenFromOneCopyOthersGoToThePreview) {
  service.on("GET", "/p/doc", FakeReply::raw(200, "docx bytes"));
  service.on("GET", "/p/sheet.xlsx", FakeReply::raw(200, "xlsx bytes"));
  service.on("GET", "/p/gone.docx", FakeReply::raw(404, "no"));
  service.on("GET", "/p/big.pptx",
             FakeReply::raw(200, QByteArray(AssetPageRequests::kOfficePreviewLimit + 1, 'p')));
  service.on("GET", "/p/slow.docx", FakeReply::raw(200, "slow").withDelay(300ms));
  const QString base = service.baseURL();
  struct Case {
    QString what;
    Payload payload;
    // Runs right after the request, while a download may be in flight.
    std::function<void(AssetApp&)> meanwhile;
    QStringList steps;
    QStringList bubbles;
  };
  const Case cases[] = {
      {"bad address",
       {{"url", "ftp://x.test/a.docx"}},
       {},
       {},
       {"error:这个文件打不开（地址不对）"}},
      {"photo",
       {{"url", base + "/p/photo.jpg?sig=1"}, {"name", " "}},
       {},
       {"preview:file/文件/文件/" + base + "/p/photo.jpg?sig=1"},
       {}},
      {"office by name",
       {{"url", base + "/p/doc?id=1"}, {"name", "合同.docx"}, {"refId", "r1"}},
       {},
       {"office:合同.docx=docx bytes"},
       {}},
      {"office by address",
       {{"url", base + "/p/sheet.xlsx"}, {"name", "../报表"}},
       {},
       {"office:报表.xlsx=xlsx bytes"},
       {}},
      {"download failed",
       {{"url", base + "/p/gone.docx"}},
       {},
       {},
       {"warning:附件下载失败或超过大小限制，请下载后查看"}},
      {"too large",
       {{"url", base + "/p/big.pptx"}, {"name", "deck.pptx"}},
       {},
       {},
       {"warning:附件下载失败或超过大小限制，请下载后查看"}},
      {"tenant switched",
       {{"url", base + "/p/slow.docx"}, {"name", "a.docx"}},
       [](AssetApp& app) { app.owner.config.setTenantCode(QString("other")); },
       {},
       {"warning:账号或企业已变化，请重新打开文件"}},
      {"signed out",
       {{"url", base + "/p/slow.docx"}, {"name", "b.docx"}},
       [](AssetApp& app) { app.signedIn = false; },
       {},
       {"warning:账号或企业已变化，请重新打开文件"}},
      {"editor refused",
       {{"url", base + "/p/slow.docx"}, {"name", "c.docx"}},
       [](AssetApp& app) { app.openError = "文档编辑器还不可用"; },
       {"office:c.docx=slow"},
       {"warning:文档编辑器还不可用"}},
  };
  for (const Case& c : cases) {
    AssetApp app(&cache);
    LogCapture log(QStringLiteral("VeltoWeb"));
    app.preview(c.payload);
    if (c.meanwhile) c.meanwhile(app);
    EXPECT_TRUE(waitUntil([&] { return !app.steps.isEmpty() || !app.bubbles.isEmpty(); }, 20s))
        << c.what.toStdString();
    EXPECT_EQ(app.steps, c.steps) << c.what.toStdString();
    EXPECT_EQ(app.bubbles, c.bubbles) << c.what.toStdString();
    const QString name = c.payload.value("name").trimmed();
    EXPECT_EQ(
        log.messages(),
        QStringList{c.what == "bad address" ? "file.preview 的 url 不是 http(s) 绝对地址，忽略"
                                            : "网页请求原生预览 name=" +
                                                  LoggedText::path(name.isEmpty() ? "文件" : name)})
        << c.what.toStdString();
  }
  EXPECT_EQ(requestsTo("/p/photo.jpg"), 0);

  // A chat attachment of the same file and account reuses the preview's copy.
  AssetApp chat(&cache);
  chat.owner.keychain.save("tok", KeychainManager::deviceTokenKey);
  chat.services.keychain = &chat.owner.keychain;
  chat.fake.chatFiles.currentSessionId = [] { return std::optional<QString>("S1"); };
  QList<QJsonObject> answers;
  openChatFile({{"requestId", "q"},
                {"sessionId", "S1"},
                {"url", base + "/p/doc?id=1"},
                {"name", "合同.docx"},
                {"refId", "r1"}},
               chat.services, *chat.neighbours,
               [&](const QJsonObject& answer) { answers << answer; });
  ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }, 10s));
  EXPECT_EQ(answers.first(), chatFileResult("q", {}));
  EXPECT_EQ(chat.steps, QStringList{"office:合同.docx=docx bytes"});
  EXPECT_EQ(requestsTo("/p/doc"), 1);
}

TEST(DocumentChatFileTest, TheChatsOwnOpenerAnswersOrTheAddressIsRefused) {
  struct Case {
    Payload payload;
    QString openerError;
    QStringList asked;
    QJsonObject answer;
  };
  const Case cases[] = {
      {{{"requestId", "a"}, {"sessionId", "D1"}, {"url", " https://oss.test/f.docx "}},
       "",
       {"D1:https://oss.test/f.docx:文件"},
       {{"requestId", "a"}, {"ok", "true"}}},
      {{{"requestId", "b"}, {"url", "https://oss.test/f.pdf"}, {"name", "报告.pdf"}},
       "附件下载失败或超过大小限制，请下载后查看",
       {":https://oss.test/f.pdf:报告.pdf"},
       {{"requestId", "b"},
        {"ok", "false"},
        {"error", "附件下载失败或超过大小限制，请下载后查看"}}},
      {{{"requestId", "c"}, {"sessionId", "D1"}, {"url", "file:///etc/passwd"}},
       "",
       {},
       {{"requestId", "c"}, {"ok", "false"}, {"error", "附件地址无效"}}},
      {{{"sessionId", "D1"}},
       "",
       {},
       {{"requestId", ""}, {"ok", "false"}, {"error", "附件地址无效"}}},
  };
  for (const Case& c : cases) {
    QStringList asked;
    QList<QJsonObject> answers;
    openDocumentChatFile(
        c.payload,
        [&](const QString& session, const AssetFilePreviewRequest& request,
            std::function<void(const QString&)> done) {
          asked << session + ":" + request.url + ":" + request.name;
          done(c.openerError);
        },
        [&](const QJsonObject& answer) { answers << answer; });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(answers, QList<QJsonObject>{c.answer});
  }
}

}  // namespace
