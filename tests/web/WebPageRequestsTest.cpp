// What pages of the embedded sites ask of the app: skill hand-offs, places to open and images
// for the chat (fetched from the fake service over loopback).
#include "state/BubbleColor.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/BridgeMessage.h"
#include "web/FakeWebPageNeighbours.h"
#include "web/OfficeAttachmentCache.h"
#include "web/OwnerConfig.h"
#include "web/host/ChatFileOpen.h"
#include "web/host/ChatImageAttach.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/OpenRequests.h"
#include "web/host/SkillIntentRequests.h"
#include "web/host/WebPageRequests.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Payload = QMap<QString, QString>;

// The app state a skill hand-off reads and changes.
struct SkillApp {
  bool signedIn = true;
  std::optional<QString> current = QString("S1");
  std::optional<ForcedSkill> skill;
  std::optional<QString> draft;
  OwnerConfig owner;

  FakeWebPageNeighbours fake;
  std::shared_ptr<WebPageNeighbours> neighbours = fake.bound();

  SkillApp() {
    fake.skills = {[this] { return signedIn; },
                   [this] { return current; },
                   [this] { return skill; },
                   [this](const std::optional<ForcedSkill>& value) { skill = value; },
                   [this] { return draft; },
                   [this](const std::optional<QString>& value) { draft = value; }};
  }
  const WebPageSkillsPort& skills() const { return neighbours->skills; }
};

ForcedSkill forcedSkill(const QString& intent, const std::optional<QString>& session,
                        const std::optional<QString>& draft = std::nullopt) {
  ForcedSkill skill;
  skill.intentId = intent;
  skill.id = "sk";
  skill.name = "海报";
  skill.sessionId = session;
  skill.handoffDraft = draft;
  skill.prefill = {{"size", "A4"}};
  return skill;
}

QJsonObject answer(std::initializer_list<std::pair<const char*, const char*>> fields) {
  QJsonObject object;
  for (const auto& [key, value] : fields) object.insert(key, value);
  return object;
}

TEST(SkillIntentRequestsTest, GateComesBeforeTheActionAndPeekLeavesTheSkillPending) {
  SkillApp app;
  SkillIntentRequests requests(app.skills(), app.owner.config);
  struct Case {
    Payload payload;
    bool capability;
    bool signedIn;
    std::optional<QString> current;
    QJsonObject expected;
  };
  const Case cases[] = {
      {{{"requestId", "r"}, {"sessionId", "S1"}},
       false,
       true,
       "S1",
       answer(
           {{"requestId", "r"}, {"ok", "false"}, {"error", "会话或身份已变化，请重新选择技能"}})},
      {{{"requestId", "r"}, {"sessionId", "S1"}},
       true,
       false,
       "S1",
       answer(
           {{"requestId", "r"}, {"ok", "false"}, {"error", "会话或身份已变化，请重新选择技能"}})},
      {{{"sessionId", ""}},
       true,
       true,
       "S1",
       answer({{"requestId", ""}, {"ok", "false"}, {"error", "会话或身份已变化，请重新选择技能"}})},
      {{{"sessionId", "S1"}, {"action", "zap"}},
       true,
       true,
       "S2",
       answer({{"requestId", ""}, {"ok", "false"}, {"error", "会话或身份已变化，请重新选择技能"}})},
      {{{"sessionId", "S1"}, {"action", "zap"}},
       true,
       true,
       "S1",
       answer({{"requestId", ""}, {"ok", "false"}, {"error", "不支持的技能操作"}})},
      {{{"sessionId", "S1"}},
       true,
       true,
       "S1",
       answer({{"requestId", ""}, {"ok", "true"}, {"intent", "null"}})},
  };
  for (const Case& c : cases) {
    app.signedIn = c.signedIn;
    app.current = c.current;
    EXPECT_EQ(requests.answer(c.payload, c.capability), c.expected);
  }

  // A skill meant for no session is never handed out.
  app.skill = forcedSkill("i1", std::nullopt);
  EXPECT_EQ(requests.answer({{"sessionId", "S1"}}, true).value("intent").toString(), "null");
  EXPECT_EQ(requests.answer({{"sessionId", "S1"}, {"action", "ack"}, {"intentId", "i1"}}, true)
                .value("error")
                .toString(),
            "客户端技能选择已更新，请重新接收");

  app.skill = forcedSkill("i2", QString("S1"), QString(""));
  const QJsonObject first = requests.answer({{"sessionId", "S1"}}, true);
  EXPECT_EQ(first, requests.answer({{"sessionId", "S1"}}, true));
  const QJsonObject intent =
      QJsonDocument::fromJson(first.value("intent").toString().toUtf8()).object();
  EXPECT_EQ(intent, (QJsonObject{{"intent_id", "i2"},
                                 {"session_id", "S1"},
                                 {"skill_id", "sk"},
                                 {"name", "海报"},
                                 {"prefilled", QJsonObject{{"size", "A4"}}}}));
  EXPECT_TRUE(app.skill.has_value());
}

TEST(SkillIntentRequestsTest, AckClearsTheSkillAndTheDraftOnlyWhenTheDraftIsUnchanged) {
  struct Case {
    const char* adopted;
    std::optional<QString> draftNow;
    std::optional<QString> draftAfter;
  };
  const Case cases[] = {
      {"true", QString("写一张海报"), std::nullopt},
      {"false", QString("写一张海报"), QString("写一张海报")},
      {"true", QString("用户改过"), QString("用户改过")},
  };
  for (const Case& c : cases) {
    SkillApp app;
    SkillIntentRequests requests(app.skills(), app.owner.config);
    app.skill = forcedSkill("i1", QString("S1"), QString("写一张海报"));
    app.draft = QString("写一张海报");
    EXPECT_EQ(requests.answer({{"sessionId", "S1"}}, true).value("ok").toString(), "true");
    EXPECT_TRUE(requests.answer({{"sessionId", "S1"}}, true)
                    .value("intent")
                    .toString()
                    .contains("\"draft\":\"写一张海报\""));
    app.draft = c.draftNow;
    // An older intent is refused and changes nothing.
    EXPECT_EQ(requests.answer({{"sessionId", "S1"}, {"action", "ack"}, {"intentId", "i0"}}, true)
                  .value("ok")
                  .toString(),
              "false");
    EXPECT_TRUE(app.skill.has_value());
    EXPECT_EQ(requests.answer({{"requestId", "q"},
                               {"sessionId", "S1"},
                               {"action", "ack"},
                               {"intentId", "i1"},
                               {"draftAdopted", c.adopted}},
                              true),
              answer({{"requestId", "q"}, {"ok", "true"}}));
    EXPECT_FALSE(app.skill.has_value());
    EXPECT_EQ(app.draft, c.draftAfter) << c.adopted;
  }
}

TEST(SkillIntentRequestsTest, AnAckAfterTheAccountChangedOrAResetLeavesTheComposerDraft) {
  SkillApp app;
  SkillIntentRequests requests(app.skills(), app.owner.config);
  const Payload ack{
      {"sessionId", "S1"}, {"action", "ack"}, {"intentId", "i1"}, {"draftAdopted", "true"}};
  app.skill = forcedSkill("i1", QString("S1"), QString("写一张海报"));
  app.draft = QString("写一张海报");
  EXPECT_EQ(requests.answer({{"sessionId", "S1"}}, true).value("ok").toString(), "true");
  // The peek was another account's (or tenant's); the ack still ends the skill.
  app.owner.config.advanceOwner();
  EXPECT_EQ(requests.answer(ack, true), answer({{"requestId", ""}, {"ok", "true"}}));
  EXPECT_FALSE(app.skill.has_value());
  EXPECT_EQ(app.draft, QString("写一张海报"));

  app.skill = forcedSkill("i1", QString("S1"), QString("写一张海报"));
  EXPECT_EQ(requests.answer({{"sessionId", "S1"}}, true).value("ok").toString(), "true");
  requests.reset();
  EXPECT_EQ(requests.answer(ack, true).value("ok").toString(), "true");
  EXPECT_EQ(app.draft, QString("写一张海报"));
}

// What an open request reached, on a host of the site `id` with `capabilities`, under the
// tenant "acme" (none when empty).
struct OpenApp {
  QStringList opened, bubbles;
  OwnerConfig owner;
  FakeWebPageNeighbours fake;
  std::shared_ptr<WebPageNeighbours> neighbours = fake.bound();
  std::unique_ptr<EmbeddedWebHost> host;

  OpenApp(const QString& id, const QStringList& capabilities, const QString& tenant = "acme") {
    EmbeddedWebSite site =
        EmbeddedWebSite::library([] { return std::nullopt; }, [] { return false; });
    site.id = id;
    site.logTag = "VeltoWeb";
    site.capabilities = capabilities;
    site.declinesUnknownTypes = false;
    host = std::make_unique<EmbeddedWebHost>(site, EmbeddedWebEnvironment{});
    if (!tenant.isEmpty()) owner.config.setTenantCode(tenant);
    fake.showBubble = [this](const QString& text, BubbleColor, double) { bubbles << text; };
    fake.openCloudDoc = [this](const QString& doc, const std::optional<QString>& anchor) {
      opened << "doc:" + doc + "#" + anchor.value_or("-");
    };
    fake.openReportWindow = [this](const QUrl& url) { opened << "report:" + url.toString(); };
    fake.showDesignCentre = [this] { opened << "design-centre"; };
    fake.navigateDesign = [this](const DesignWebNavTarget& target, DesignNavEntry entry) {
      opened << "design:" + target.payloadText() + " " + designNavEntryRawValue(entry);
    };
  }
  void open(const Payload& payload) {
    handleOpenRequest(payload, *host, *neighbours, owner.config);
  }
};

const QStringList kLibraryCaps{"cloud_doc.open", "report.open", "design.open", "canvas.open"};

TEST(OpenRequestsTest, TargetsOpenOrRefuseAsTheSiteAllows) {
  struct Case {
    const char* site;
    QStringList caps;
    Payload payload;
    QStringList opened;
    QStringList unknown;
    QStringList bubbles;
    QString log;
  };
  const Case cases[] = {
      {"velto",
       kLibraryCaps,
       {{"target", "cloud_doc"}, {"docId", " d1 "}, {"threadId", "t"}, {"blockId", "b"}},
       {"doc:d1#t"},
       {},
       {},
       "网页请求开云文档 docId=d1 anchor=thread=t"},
      {"velto",
       kLibraryCaps,
       {{"target", "cloud_doc"}, {"docId", "d1"}, {"blockId", "b"}},
       {"doc:d1#b"},
       {},
       {},
       "网页请求开云文档 docId=d1 anchor=block=b"},
      {"velto",
       kLibraryCaps,
       {{"target", "cloud_doc"}, {"docId", "d1"}, {"tenantCode", "acme"}},
       {"doc:d1#-"},
       {},
       {},
       "网页请求开云文档 docId=d1 anchor=-"},
      {"velto",
       kLibraryCaps,
       {{"target", "cloud_doc"}, {"docId", "d1"}, {"tenantCode", "other"}},
       {},
       {},
       {"这篇文档在租户 other 里，切换到那个租户再看"},
       "nav.open 云文档属于租户 other，当前停在 acme，不开窗"},
      {"velto",
       kLibraryCaps,
       {{"target", "cloud_doc"}},
       {},
       {},
       {"没能打开（地址不完整），请刷新后重试"},
       "nav.open 认不出落点 target=cloud_doc，忽略"},
      {"velto",
       kLibraryCaps,
       {{"target", "report"}, {"url", " https://api.test/r/abc "}},
       {"report:https://api.test/r/abc"},
       {},
       {},
       "网页请求开报告页 path=/r/abc"},
      {"velto",
       kLibraryCaps,
       {{"target", "report"}, {"url", "https://api.test/x/abc"}},
       {},
       {},
       {"没能打开（地址不完整），请刷新后重试"},
       "nav.open 认不出落点 target=report，忽略"},
      {"projects",
       {"design.open"},
       {{"target", "report"}, {"url", "ftp://api.test/r/a"}},
       {},
       {},
       {},
       "nav.open 认不出落点 target=report，忽略"},
      {"projects",
       {"design.open"},
       {{"target", "report"}, {"url", "https://api.test/r/a"}},
       {},
       {"nav.open"},
       {},
       ""},
      {"velto",
       kLibraryCaps,
       {{"target", "design"}},
       {"design-centre"},
       {},
       {},
       "网页请求切到「设计」"},
      {"velto",
       kLibraryCaps,
       {{"target", "design"}, {"taskId", "T9"}, {"resultIndex", "x"}},
       {"design-centre", "design:{taskId=T9} asset_library"},
       {},
       {},
       "网页请求在「设计」里打开 taskId=T9 page=-"},
      {"projects",
       {"design.open"},
       {{"target", "design"}, {"taskId", "T9"}, {"resultIndex", "2"}},
       {"design-centre", "design:{resultIndex=2, taskId=T9} pelko_task"},
       {},
       {},
       "网页请求在「设计」里打开 taskId=T9 page=-"},
      {"velto",
       kLibraryCaps,
       {{"canvasId", "c7"}},
       {"design-centre", "design:{id=c7, page=teamCanvas} asset_library"},
       {},
       {},
       "网页请求在设计里开团队画布 id=c7"},
      {"design", {}, {{"target", "zz"}, {"canvasId", "c7"}}, {}, {"nav.open"}, {}, ""},
  };
  for (const Case& c : cases) {
    OpenApp app(c.site, c.caps);
    LogCapture log(QStringLiteral("VeltoWeb"));
    app.open(c.payload);
    const std::string where = c.payload.value("target").toStdString() + " " + c.site;
    EXPECT_EQ(app.bubbles, c.bubbles) << where;
    // A place the site may not open is a type the host does not take.
    QStringList logged =
        c.unknown.isEmpty() ? QStringList{} : QStringList{"桥收到未知调用 type=nav.open"};
    if (!c.log.isEmpty()) logged << c.log;
    EXPECT_EQ(log.messages(), logged) << where;
    EXPECT_EQ(app.opened, c.opened) << where;
  }
  // Cloud documents open while the app has no tenant.
  OpenApp app("velto", kLibraryCaps, "");
  app.open({{"target", "cloud_doc"}, {"docId", "d1"}, {"tenantCode", "other"}});
  EXPECT_EQ(app.opened, QStringList{"doc:d1#-"});
}

QByteArray png(qint64 size) {
  QByteArray bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  bytes.resize(size, 'x');
  return bytes;
}

class ChatImageAttachTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }
  ChatImageAttach::Fetched fetch(const QString& path) {
    std::optional<ChatImageAttach::Fetched> result;
    QObject context;
    ChatImageAttach::fetch(network, QUrl(service.baseURL() + path), &context,
                           [&](const ChatImageAttach::Fetched& fetched) { result = fetched; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
    return result.value_or(ChatImageAttach::Fetched{});
  }
  FakeService service;
  QNetworkAccessManager network;
};

TEST_F(ChatImageAttachTest, FetchAcceptsImagesByTheirBytesUpTo32MiB) {
  service.on("GET", "/exact.png",
             FakeReply::raw(200, png(ChatImageAttach::kMaxBytes), "image/png"));
  service.on("GET", "/over.png",
             FakeReply::raw(200, png(ChatImageAttach::kMaxBytes + 1), "image/png"));
  service.on("GET", "/octet", FakeReply::raw(200, png(40), "application/octet-stream"));
  service.on("GET", "/html", FakeReply::raw(200, "<html>not an image</html>", "image/png"));
  service.on("GET", "/short.gif", FakeReply::raw(200, "GIF89a", "image/gif"));
  service.on("GET", "/none", FakeReply::raw(204, ""));
  service.on("GET", "/empty", FakeReply::raw(200, "", "image/png"));
  service.on("GET", "/gone", FakeReply::raw(404, "no"));

  const ChatImageAttach::Fetched exact = fetch("/exact.png");
  EXPECT_EQ(exact.failure, std::nullopt);
  EXPECT_EQ(exact.bytes.size(), ChatImageAttach::kMaxBytes);
  EXPECT_EQ(exact.mime, "image/png");
  EXPECT_EQ(fetch("/over.png").failure, QString("图太大（32MB）"));
  EXPECT_EQ(fetch("/octet").mime, "image/png");
  EXPECT_EQ(fetch("/html").failure, QString("这个地址给回来的不是图片（响应自称 image/png）"));
  EXPECT_EQ(fetch("/short.gif").failure, QString("这个地址给回来的不是图片（响应自称 image/gif）"));
  EXPECT_EQ(fetch("/none").failure, QString("下载失败（HTTP 204）"));
  EXPECT_EQ(fetch("/empty").failure, QString("下载回来是空的"));
  EXPECT_EQ(fetch("/gone").failure, QString("下载失败（HTTP 404）"));
}

TEST_F(ChatImageAttachTest, RequestChecksTheAddressThenHandsTheImageToTheComposer) {
  service.on("GET", "/img/a.webp", FakeReply::raw(200, png(64), "image/png"));
  service.on(
      "GET", "/img/",
      FakeReply::raw(200, QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(20, 'j'), "image/jpeg"));
  service.on("GET", "/big", FakeReply::raw(200, png(ChatImageAttach::kMaxBytes + 1), "image/png"));
  OwnerConfig owner;
  EmbeddedWebHost host(EmbeddedWebSite::design([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  WebPageServices services;
  services.config = &owner.config;
  services.network = &network;
  FakeWebPageNeighbours fake;
  const std::shared_ptr<WebPageNeighbours> neighbours = fake.bound();
  QList<MessageImage> attached;
  QStringList bubbles, steps;
  bool sessionMade = true;
  fake.showBubble = [&](const QString& text, BubbleColor color, double) {
    EXPECT_EQ(color, BubbleColor::error);
    bubbles << text;
  };
  fake.closeAllCenters = [&] { steps << "centres"; };
  fake.ensureChatSession = [&](std::function<void(bool)> done) {
    steps << "session";
    done(sessionMade);
  };
  fake.appendAttachment = [&](const MessageImage& image) { attached << image; };
  const auto handle = [&](const QString& url) {
    ChatImageAttach::handle({{"url", url}}, host, services, *neighbours);
  };

  for (const char* bad : {"ftp://x.test/a.png", "/relative.png", "https:///a.png", "  "})
    handle(bad);
  EXPECT_EQ(bubbles, QStringList(4, "这张图带不进对话（地址不对）"));
  EXPECT_TRUE(steps.isEmpty());

  bubbles.clear();
  LogCapture log(QStringLiteral("DesignWeb"));
  handle("  " + service.baseURL() + "/img/a.webp?sig=secret ");
  ASSERT_TRUE(waitUntil([&] { return attached.size() == 1; }, 10s));
  handle(service.baseURL() + "/img/?x=1");
  ASSERT_TRUE(waitUntil([&] { return attached.size() == 2; }, 10s));
  EXPECT_EQ(attached.at(0).fileName, QString("a.webp"));
  EXPECT_EQ(attached.at(0).mimeType, "image/png");
  EXPECT_FALSE(attached.at(0).id.isEmpty());
  EXPECT_NE(attached.at(0).id, attached.at(1).id);
  EXPECT_EQ(steps, (QStringList{"centres", "session", "centres", "session"}));
  EXPECT_EQ(attached.at(0).ossUrl, service.baseURL() + "/img/a.webp?sig=secret");
  EXPECT_EQ(attached.at(1).fileName, QString("design-result.jpg"));

  handle(service.baseURL() + "/big?sig=secret");
  ASSERT_TRUE(waitUntil([&] { return !bubbles.isEmpty(); }, 20s));
  EXPECT_EQ(bubbles, QStringList{"这张图没带进对话：图太大（32MB）"});
  EXPECT_TRUE(log.messages().contains(
      "chat.attach 取图失败：图太大（32MB） url=" + service.baseURL() + "/big"));
  for (const QString& line : log.messages()) EXPECT_FALSE(line.contains("secret"));

  sessionMade = false;
  bubbles.clear();
  handle(service.baseURL() + "/img/a.webp");
  EXPECT_EQ(bubbles, QStringList{"新建会话失败，这张图没带进对话"});
  EXPECT_EQ(attached.size(), 2);
}

TEST_F(ChatImageAttachTest, AnImageThatComesBackUnderAnotherAccountIsNotAttached) {
  service.on("GET", "/img/slow.png", FakeReply::raw(200, png(64), "image/png").withDelay(300ms));
  OwnerConfig owner;
  EmbeddedWebHost host(EmbeddedWebSite::design([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  QList<MessageImage> attached;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  services->network = &network;
  neighbours.ensureChatSession = [](std::function<void(bool)> done) { done(true); };
  neighbours.appendAttachment = [&](const MessageImage& image) { attached << image; };
  BridgeRequest request;
  request.type = "chat.attach";
  request.payload = {{"url", service.baseURL() + "/img/slow.png"}};
  LogCapture log(QStringLiteral("DesignWeb"));
  ASSERT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr));
  ASSERT_TRUE(waitUntil([&] { return attached.size() == 1; }, 10s));

  ASSERT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr));
  owner.config.advanceOwner();
  EXPECT_TRUE(waitUntil(
      [&] { return log.messages().contains("chat.attach 取图期间账号或租户已变化，丢弃"); }, 10s));
  EXPECT_EQ(attached.size(), 1);
}

TEST(ChatImageAttachNamesTest, FileNamesAreBareNamesOrTheTypesDefault) {
  EXPECT_EQ(ChatImageAttach::fileName(QUrl("https://x.test/p/photo.jpeg?a=1"), "image/jpeg"),
            "photo.jpeg");
  EXPECT_EQ(ChatImageAttach::fileName(QUrl("https://x.test/p/..%2F..%2Fevil.png"), "image/png"),
            "evil.png");
  EXPECT_EQ(ChatImageAttach::fileName(QUrl("https://x.test/?q=1"), "image/gif"),
            "design-result.gif");
  EXPECT_EQ(ChatImageAttach::fileName(QUrl("https://x.test/p/"), "image/webp"),
            "design-result.webp");
  EXPECT_EQ(ChatImageAttach::fileName(QUrl("https://x.test/."), "image/bmp"), "design-result.png");
}

}  // namespace

namespace {

TEST(WebPageRequestsTest, ChatOpenSendsTheTrimmedTextOrOnlyShowsTheChat) {
  EmbeddedWebHost host(EmbeddedWebSite::library([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  QStringList steps;
  OwnerConfig owner;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  neighbours.sendAsNewChat = [&](const QString& text) { steps << "send:" + text; };
  neighbours.openMainWindow = [&] { steps << "window"; };
  neighbours.closeAllCenters = [&] { steps << "centres"; };
  LogCapture log(QStringLiteral("VeltoWeb"));
  for (const char* prefill : {"  帮我写周报 \n", "   "}) {
    BridgeRequest request;
    request.type = "chat.open";
    request.payload = {{"prefill", prefill}};
    EXPECT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr));
  }
  BridgeRequest other;
  other.type = "notify.unknown";
  EXPECT_FALSE(WebPageRequests::dispatch(services, host, other, nullptr));
  EXPECT_EQ(steps, (QStringList{"send:帮我写周报", "window", "centres"}));
  EXPECT_EQ(log.messages(),
            (QStringList{"网页请求打开聊天 prefill=5 字", "网页请求打开聊天 prefill=无"}));
}

TEST(WebPageRequestsTest, ThePersonaPagesFolderMessagesGoToTheFolderSync) {
  EmbeddedWebHost host(EmbeddedWebSite::projects([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  OwnerConfig owner;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  QStringList handed;
  neighbours.personaLocalFolder = [&](const QString& type, const QMap<QString, QString>& payload) {
    handed << type + "=" + payload.value("bindingId");
  };
  for (const char* type : {"persona.localFolder.pick", "persona.localFolder.syncNow",
                           "persona.localFolder.unbind", "persona.localFolder.status"}) {
    BridgeRequest request;
    request.type = type;
    request.payload = {{"bindingId", "7"}};
    EXPECT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr)) << type;
  }
  BridgeRequest other;
  other.type = "persona.localFolder";
  EXPECT_FALSE(WebPageRequests::dispatch(services, host, other, nullptr));
  EXPECT_EQ(handed, (QStringList{"persona.localFolder.pick=7", "persona.localFolder.syncNow=7",
                                 "persona.localFolder.unbind=7", "persona.localFolder.status=7"}));
}

}  // namespace

namespace {

TEST_F(ChatImageAttachTest, ChatFileOpenDownloadsOneFileOnceAndRechecksTheAccount) {
  service.on("GET", "/files/a.txt",
             FakeReply::raw(200, "hello", "text/plain").withDelay(std::chrono::milliseconds(200)));
  OfficeAttachmentCache downloads(network, temporaryHome() + "/attachments");
  std::optional<QString> current = QString("S1");
  OwnerConfig owner;
  owner.config.setTenantCode(QString("acme"));
  owner.keychain.save("tok", KeychainManager::deviceTokenKey);
  WebPageServices services;
  services.config = &owner.config;
  services.keychain = &owner.keychain;
  services.downloads = &downloads;
  FakeWebPageNeighbours fake;
  const std::shared_ptr<WebPageNeighbours> neighbours = fake.bound();
  QStringList tabs;
  fake.chatFiles.currentSessionId = [&] { return current; };
  fake.chatFiles.openFileTab = [&](const QString& session, const QString& path) {
    tabs << session + ":" + QFileInfo(path).fileName();
  };
  QList<QJsonObject> answers;
  const auto ask = [&](const QString& requestId, const QString& name = "../../a.txt") {
    openChatFile({{"requestId", requestId},
                  {"sessionId", "S1"},
                  {"url", service.baseURL() + "/files/a.txt?sig=1"},
                  {"name", name}},
                 services, *neighbours, [&](const QJsonObject& answer) { answers << answer; });
  };
  const auto fileRequests = [&] {
    int count = 0;
    for (const RecordedRequest& request : service.requests())
      if (request.path == "/files/a.txt") ++count;
    return count;
  };
  ask("r1");
  ask("r2");
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }, 10s));
  EXPECT_EQ(fileRequests(), 1);
  EXPECT_EQ(answers.at(0), (QJsonObject{{"requestId", "r1"}, {"ok", "true"}}));
  EXPECT_EQ(answers.at(1), (QJsonObject{{"requestId", "r2"}, {"ok", "true"}}));
  EXPECT_EQ(tabs, (QStringList{"S1:a.txt", "S1:a.txt"}));
  ask("r3");
  EXPECT_EQ(answers.size(), 3);
  EXPECT_EQ(fileRequests(), 1);

  // Another session in front fails at once; a token changed during the download fails after it.
  current = QString("S2");
  ask("r4");
  EXPECT_EQ(answers.last().value("error").toString(), "会话或登录状态已变化，请重新打开附件");
  current = QString("S1");
  ask("r5", "b.txt");
  owner.keychain.save("other", KeychainManager::deviceTokenKey);
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 5; }, 10s));
  EXPECT_EQ(answers.last(), (QJsonObject{{"requestId", "r5"},
                                         {"ok", "false"},
                                         {"error", "会话或账号已变化，请重新打开附件"}}));
  EXPECT_EQ(fileRequests(), 2);
}

}  // namespace

namespace {

// The persona page says its badge may have changed: the count is read again on the next turn.
TEST(WebPageRequestsTest, ThePersonaPagesBadgeChangeRereadsTheBadgeLater) {
  EmbeddedWebHost host(EmbeddedWebSite::projects([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  OwnerConfig owner;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  int rereads = 0;
  neighbours.refreshPersonaBadge = [&] { ++rereads; };
  LogCapture log;
  BridgeRequest request;
  request.type = "persona.badge.changed";
  EXPECT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr));
  EXPECT_EQ(rereads, 0) << "not inside the page's call";
  EXPECT_TRUE(waitUntil([&] { return rereads == 1; }));
  EXPECT_TRUE(log.messages().contains("网页说分身角标可能变了，重读 /badge"));
}

// The library page says the inbox's unread count may have changed: both lists are read again on
// the next turn, and the page gets no answer.
TEST(WebPageRequestsTest, TheLibraryPagesInboxBadgeChangeReloadsTheInboxLater) {
  EmbeddedWebHost host(EmbeddedWebSite::library([] { return std::nullopt; }, [] { return false; }),
                       EmbeddedWebEnvironment{});
  OwnerConfig owner;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  int reloads = 0;
  neighbours.reloadDocInbox = [&] { ++reloads; };
  LogCapture log;
  BridgeRequest request;
  request.type = "docInbox.badge.changed";
  EXPECT_TRUE(WebPageRequests::dispatch(services, host, request, nullptr));
  EXPECT_EQ(reloads, 0) << "not inside the page's call";
  EXPECT_TRUE(waitUntil([&] { return reloads == 1; }));
  EXPECT_TRUE(log.messages().contains("网页说收件箱未读可能变了，重读未读数"));
}

}  // namespace
