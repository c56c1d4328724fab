// The library service against the fake service: the three requests of a reload with their
// exact queries, failures and the folder that went away, generations, the summary's default
// categories, the items' web addresses, opening and copying links, and attaching to the chat.
#include "AssetLibraryBed.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QNetworkReply>
#include <QTest>

namespace {

using namespace std::chrono_literals;

const QString kList = "/client/assets";
const QString kSummary = "/client/assets/summary";
const QString kFolders = "/client/assets/folders";

QJsonObject record(int id, const QString& refId) {
  return {{"id", id}, {"kind", "image"}, {"refId", refId}, {"title", "图" + refId}};
}

FakeReply listReply(const QJsonArray& records, const QJsonObject& extra = {}) {
  QJsonObject data{{"records", records}, {"total", records.size()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
  return FakeReply::json(QJsonObject{{"code", 0}, {"data", data}});
}

class AssetLibraryServiceTest : public AssetLibraryBed {
 protected:
  QList<RecordedRequest> sentTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& r : fake.requests().mid(from))
      if (r.path == path) found << r;
    return found;
  }
  void reloadAndSettle(int summaries = 1) {
    service->reload();
    ASSERT_TRUE(waitUntil([&] {
      return !service->loading() && sentTo(kSummary).size() >= summaries &&
             sentTo(kFolders).size() >= summaries;
    }));
    // The summary and folder replies land after their requests; each handler drops its reply.
    ASSERT_TRUE(waitUntil([&] { return network.findChildren<QNetworkReply*>().isEmpty(); }));
  }
  qsizetype from = 0;  // requests before it belong to earlier steps
  AssetItem item(const QString& kind, const std::optional<QString>& output = std::nullopt) {
    AssetItem made;
    made.kind = kind;
    made.refId = "ref-0123456789";
    made.outputUrl = output;
    return made;
  }
};

TEST_F(AssetLibraryServiceTest, AReloadSendsTheThreeRequestsWithTheirExactQueries) {
  fake.on("GET", kList, listReply({record(1, "a"), record(2, "b")}, {{"pages", 3}}));
  fake.on("GET", kSummary, FakeReply::json(QJsonObject{{"data", QJsonObject{}}}));
  fake.on("GET", kFolders,
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"folders", QJsonArray{}}}}}));
  service->setKeyword("   ");
  reloadAndSettle();
  ASSERT_EQ(sentTo(kList).size(), 1);
  EXPECT_EQ(QString::fromUtf8(sentTo(kList).at(0).target),
            kList + "?current=1&size=60&sort=recent");
  EXPECT_EQ(QString::fromUtf8(sentTo(kSummary).at(0).target), kSummary);
  EXPECT_EQ(QString::fromUtf8(sentTo(kFolders).at(0).target), kFolders);
  expectCommonHeaders(sentTo(kList).at(0), "tok-1", "tenant-a");
  EXPECT_EQ(service->items().size(), 2);
  EXPECT_TRUE(service->hasMore());

  from = fake.requests().size();
  service->setSelectedKind("video");
  service->setSelectedFolder(AssetFolderFilter::unfiled());
  service->setKeyword(" 海报 a&b ");
  service->setSortKey("title");
  reloadAndSettle();
  const QUrlQuery list = sentTo(kList).at(0).query;
  EXPECT_EQ(list.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>>{{"current", "1"},
                                            {"size", "60"},
                                            {"kind", "video"},
                                            {"folderId", "none"},
                                            {"sort", "title"},
                                            {"keyword", "海报 a&b"}}));
  EXPECT_EQ(sentTo(kSummary).at(0).query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>>{{"keyword", "海报 a&b"}, {"folderId", "none"}}));
  EXPECT_EQ(sentTo(kFolders).at(0).query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>>{{"kind", "video"}, {"keyword", "海报 a&b"}}));
}

TEST_F(AssetLibraryServiceTest, ListFailuresSayWhyAndAGoneFolderFallsBackToAll) {
  struct Case {
    FakeReply reply;
    AssetFolderFilter folder;
    std::optional<QString> error;
  };
  const Case cases[] = {
      {FakeReply::json(QJsonObject{{"detail", "额度不足"}}, 500), AssetFolderFilter::all(),
       QString("额度不足")},
      {FakeReply::raw(500, ""), AssetFolderFilter::all(), QString("加载失败（HTTP 500）")},
      {FakeReply::raw(404, ""), AssetFolderFilter::unfiled(), QString("加载失败（HTTP 404）")},
      {FakeReply::json(QJsonObject{{"data", QJsonObject{{"records", "x"}}}}),
       AssetFolderFilter::all(), QString("返回体不是预期结构")},
  };
  for (const Case& c : cases) {
    fake.on("GET", kList, c.reply);
    service->setSelectedFolder(c.folder);
    LogCapture log("AssetLibrary");
    service->reload();
    ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
    EXPECT_EQ(service->errorMessage(), c.error);
    EXPECT_TRUE(log.messages().contains("加载失败：" + *c.error));
  }

  from = fake.requests().size();
  fake.on("GET", kList, QList<FakeReply>{FakeReply::raw(404, ""), listReply({record(1, "a")})});
  service->setSelectedFolder(AssetFolderFilter::folder("gone"));
  service->reload();
  ASSERT_TRUE(waitUntil([&] { return sentTo(kList).size() == 2 && !service->loading(); }));
  EXPECT_EQ(service->selectedFolder(), AssetFolderFilter::all());
  EXPECT_EQ(service->errorMessage(), std::nullopt);
  EXPECT_EQ(sentTo(kList).at(0).query.queryItemValue("folderId"), "gone");
  EXPECT_FALSE(sentTo(kList).at(1).query.hasQueryItem("folderId"));
  EXPECT_EQ(service->items().size(), 1);
}

TEST_F(AssetLibraryServiceTest, InvalidRecordsAreSkippedAndLogged) {
  fake.on("GET", kList,
          listReply({record(1, "a"), QJsonObject{{"id", 2}, {"kind", "image"}}, record(3, "c")}));
  LogCapture log("AssetLibrary");
  reloadAndSettle();
  EXPECT_EQ(service->items().size(), 2);
  EXPECT_TRUE(log.messages().contains("有 1 条记录解析失败"));
  EXPECT_TRUE(log.messages().contains("列表 kind=all page=1 收到=2 total=3"));
}

TEST_F(AssetLibraryServiceTest, RepliesOfAnOlderGenerationChangeNothing) {
  fake.on("GET", kList,
          QList<FakeReply>{listReply({record(1, "old")}).withDelay(400ms),
                           listReply({record(2, "new")})});
  // The service answers in the order requests arrive: the first must be there before the second.
  service->reload();
  ASSERT_TRUE(waitUntil([&] { return sentTo(kList).size() == 1; }));
  service->reload();
  ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
  ASSERT_TRUE(waitUntil([&] { return sentTo(kList).size() == 2; }));
  ASSERT_TRUE(waitUntil(
      [&] { return network.findChildren<QNetworkReply*>().isEmpty(); }));  // the first one too
  ASSERT_EQ(service->items().size(), 1);
  EXPECT_EQ(service->items().at(0).refId, "new");
}

TEST_F(AssetLibraryServiceTest, SummariesWithoutCategoriesGiveTheTenDefaults) {
  fake.on("GET", kList, listReply({}));
  fake.on(
      "GET", kSummary,
      FakeReply::json(QJsonObject{
          {"data", QJsonObject{{"usedBytes", 10},
                               {"counts", QJsonObject{{"image", 3}, {"video", 1}, {"x", 2}}}}}}));
  LogCapture log("AssetLibrary");
  reloadAndSettle();
  ASSERT_TRUE(waitUntil([&] { return service->categories().size() == 10; }));
  EXPECT_EQ(service->categories().at(0), (AssetCategory{"image", "图片", 3}));
  EXPECT_EQ(service->categories().at(1), (AssetCategory{"video", "视频", 1}));
  EXPECT_EQ(service->categories().at(9), (AssetCategory{"file", "我上传的", 0}));
  EXPECT_EQ(service->summaryTotal(), 6);
  EXPECT_EQ(service->usage()->usedBytes, 10);
  EXPECT_EQ(log.messages().count("服务端没下发 categories，左栏顺序退回端内默认"), 1);

  // Categories that read as none keep what was there; the usage is still replaced.
  fake.on("GET", kSummary,
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"categories", QJsonArray{}}}}}, 500));
  reloadAndSettle(2);
  ASSERT_TRUE(waitUntil([&] { return !service->usage(); }));
  EXPECT_EQ(service->categories().size(), 10);
  EXPECT_EQ(service->summaryTotal(), 6);

  fake.on("GET", kFolders,
          FakeReply::json(QJsonObject{
              {"data",
               QJsonObject{{"folders", QJsonArray{QJsonObject{{"id", "f"}, {"name", "n"}}}}}}}));
  reloadAndSettle(3);
  ASSERT_TRUE(waitUntil([&] { return service->folders().size() == 1; }));
  EXPECT_EQ(service->unfiledCount(), 0);
}

TEST_F(AssetLibraryServiceTest, WebAddressesAndTheReasonsWithout) {
  struct Row {
    AssetItem item;
    std::optional<QString> url;
    std::optional<QString> reason;
  };
  const QString base = fake.baseURL();
  AssetItem odd = item("doc");
  odd.refId = "../x";
  const Row rows[] = {
      {item("doc"), base + "/d/ref-0123456789", std::nullopt},
      {odd, std::nullopt, QString("这类产物没有可打开的网址")},
      {item("report"), base + "/r/ref-0123456789", std::nullopt},
      {item("image", QString("https://oss.test/a.png")), QString("https://oss.test/a.png"),
       std::nullopt},
      {item("image"), std::nullopt, QString("产物文件地址暂时取不到")},
      // Only web addresses are links.
      {item("file", QString("file:///etc/passwd")), std::nullopt,
       QString("产物文件地址暂时取不到")},
      {item("video", QString("javascript:alert(1)")), std::nullopt,
       QString("产物文件地址暂时取不到")},
      {item("canvas"), std::nullopt, QString("画布没有可分享的网址")},
      {item("ppt", QString("https://h/p")), std::nullopt, QString("这类产物没有可打开的网址")},
  };
  for (const Row& row : rows) {
    const std::optional<QUrl> url = service->webURL(row.item);
    EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, row.url)
        << row.item.kind.toStdString();
    EXPECT_EQ(service->noLinkReason(row.item), row.reason) << row.item.kind.toStdString();
  }
  AssetItem untitled = item("video");
  untitled.title = "   ";
  EXPECT_EQ(AssetLibraryService::displayTitle(untitled), "视频·ref-0123");
  untitled.kind = "poster";
  EXPECT_EQ(AssetLibraryService::displayTitle(untitled), "poster·ref-0123");
}

struct BrowserRecorder : QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

TEST_F(AssetLibraryServiceTest, OpenAndCopyLinkGiveTheirToasts) {
  BrowserRecorder browser;
  QDesktopServices::setUrlHandler("https", &browser, "open");
  LogCapture log("AssetLibrary");
  const AssetItem image = item("image", QString("https://oss.test/a.png"));
  service->openInBrowser(image);
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://oss.test/a.png")});
  EXPECT_TRUE(log.messages().contains("在浏览器打开 kind=image refId=ref-0123456789 ok=true"));

  service->copyLink(image);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://oss.test/a.png");
  EXPECT_EQ(state->bubbleMessage(), QString("链接已复制"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::success);

  QGuiApplication::clipboard()->setText("before");
  service->copyLink(item("file", QString("file:///etc/passwd")));
  EXPECT_EQ(state->bubbleMessage(), QString("产物文件地址暂时取不到"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::warning);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  service->openInBrowser(item("canvas"));
  EXPECT_EQ(state->bubbleMessage(), QString("画布没有可分享的网址"));
  EXPECT_EQ(browser.opened.size(), 1);
  QDesktopServices::unsetUrlHandler("https");
}

TEST_F(AssetLibraryServiceTest, AttachingFollowsTheSessionRule) {
  struct Case {
    std::optional<QString> session;
    int messages;
    bool creates;
    QStringList log;
    bool attached;
  };
  const Case cases[] = {
      {QString("s1"), 0, true, {"已引用到对话 kind=doc refId=r0 thumb=0B"}, true},
      {QString("s1"),
       4,
       false,
       {"引用前开会话（原因：原会话已有 4 条消息）", "已引用到对话 kind=doc refId=r1 thumb=0B"},
       true},
      {std::nullopt,
       0,
       false,
       {"引用前开会话（原因：当前没有会话）", "引用中止：建会话失败且当前无会话 refId=r2"},
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    const QString refId = "r" + QString::number(index++);
    chat->session = c.session;
    chat->messages = c.messages;
    chat->creates = c.creates;
    state->setPendingChatAttachments({});
    state->setBubbleMessage(std::nullopt);
    LogCapture log("AssetLibrary");
    AssetItem doc = item("doc");
    doc.refId = refId;
    service->attachToChat(doc, "周报.bin", "doc", refId);
    ASSERT_TRUE(waitUntil([&] { return log.messages().size() == c.log.size(); }));
    EXPECT_EQ(log.messages(), c.log);
    if (!c.attached) {
      EXPECT_TRUE(state->pendingChatAttachments().isEmpty());
      EXPECT_EQ(state->bubbleMessage(), QString("新建会话失败，这次引用没挂上"));
      continue;
    }
    ASSERT_EQ(state->pendingChatAttachments().size(), 1);
    const MessageImage& made = state->pendingChatAttachments().at(0);
    EXPECT_EQ(made.assetRef, (AssetRefID{"doc", refId}));
    EXPECT_EQ(made.mimeType, "application/octet-stream");
    EXPECT_EQ(made.fileName, QString("周报.bin"));
    EXPECT_EQ(state->bubbleMessage(), std::nullopt);
  }
}

TEST_F(AssetLibraryServiceTest, ThumbnailsArePlainFetchesAndNeverStopTheAttachment) {
  const QByteArray jpeg("\xff\xd8\xff\xe0jpegdata", 12);
  fake.on("GET", "/t/a.jpg", FakeReply::raw(200, jpeg, "image/jpeg"));
  fake.on("GET", "/t/noext", FakeReply::raw(200, "png?", "image/png"));
  fake.on("GET", "/t/gone.png", FakeReply::raw(404, "no"));
  chat->session = "s1";
  struct Case {
    QString kind;
    std::optional<QString> thumb;
    std::optional<QString> output;
    QString fileName;
    QByteArray data;
    QString mime;
    bool fetches;
  };
  const QString base = fake.baseURL();
  const Case cases[] = {
      {"image", base + "/t/a.jpg", std::nullopt, "a.png", jpeg, "image/jpeg", true},
      {"image", std::nullopt, base + "/t/noext", "a.png", "png?", "image/png", true},
      {"image", base + "/t/gone.png", std::nullopt, "a.png", {}, "image/png", true},
      {"image", QString("file:///etc/passwd"), std::nullopt, "a.png", {}, "image/png", false},
      {"doc", std::nullopt, std::nullopt, "a.png", {}, "application/octet-stream", false},
      {"file", std::nullopt, base + "/t/a.jpg", "a.pdf", {}, "application/pdf", false},
  };
  for (const Case& c : cases) {
    from = fake.requests().size();
    state->setPendingChatAttachments({});
    AssetItem asset = item(c.kind, c.output);
    asset.thumbUrl = c.thumb;
    LogCapture log("AssetLibrary");
    service->attachToChat(asset, c.fileName, c.kind, asset.refId);
    ASSERT_TRUE(waitUntil([&] { return state->pendingChatAttachments().size() == 1; }))
        << c.kind.toStdString();
    const MessageImage& made = state->pendingChatAttachments().at(0);
    EXPECT_EQ(made.data, c.data) << c.fileName.toStdString();
    EXPECT_EQ(made.mimeType, c.mime);
    EXPECT_EQ(made.ossUrl, c.output);
    EXPECT_EQ(fake.requests().mid(from).size(), c.fetches ? 1 : 0);
    for (const RecordedRequest& sent : fake.requests().mid(from)) {
      EXPECT_FALSE(sent.hasHeader("Authorization"));
      EXPECT_FALSE(sent.hasHeader("X-Device-Token"));
      EXPECT_FALSE(sent.hasHeader("Cookie"));
    }
    EXPECT_EQ(log.messages().filter("缩略图取不到").size(), 0);
  }
}

TEST_F(AssetLibraryServiceTest, ATenantResetForgetsTheLibraryButKeepsTheFilters) {
  fake.on("GET", kList, listReply({record(1, "a")}));
  service->setSelectedKind("image");
  service->setSelectedFolder(AssetFolderFilter::folder("f"));
  reloadAndSettle();
  ASSERT_EQ(service->items().size(), 1);
  fake.on("GET", kList, listReply({}).withDelay(300ms));
  service->resetForTenantChange();
  EXPECT_TRUE(service->items().isEmpty());
  EXPECT_EQ(service->selectedFolder(), AssetFolderFilter::all());
  EXPECT_EQ(service->selectedKind(), "image");
  EXPECT_TRUE(service->loading());
}

}  // namespace

#include "AssetLibraryServiceTest.moc"
