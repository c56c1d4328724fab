// The blueprint service against the fake service: the two kinds of streamed request, the pages
// cut out of a reply, the texts the chat shows, the document import and the poster prompt.
#include "BlueprintRig.h"

#include "api/FeishuDocResult.h"
#include "support/StreamGate.h"

#include <QFile>
#include <QImage>

class BlueprintServiceTest : public ::testing::Test, public BlueprintRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startBlueprints()); }
};

namespace {

QJsonObject contentOf(const RecordedRequest& request, int index) {
  return request.json().value("messages").toArray().at(index).toObject();
}

}  // namespace

TEST_F(BlueprintServiceTest, APlanningReplyAndAGenerationSendTheirRequestsAndShowTheResult) {
  answerModel({chunk("主题是年度总结。"), chunk("受众是谁？")});
  service->send(QStringLiteral("  年度数据报告\n重点是增长\t"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(service->phase(), BlueprintPhase::planning);
  EXPECT_EQ(lastText(), QStringLiteral("主题是年度总结。受众是谁？"));
  EXPECT_EQ(service->messages().first().text, QStringLiteral("年度数据报告\n重点是增长"));

  const RecordedRequest planning = modelRequests().value(0);
  EXPECT_EQ(planning.method, "POST");
  EXPECT_EQ(planning.header("X-Client-OS"), "macos");
  EXPECT_EQ(planning.header("Content-Type"), "application/json");
  expectCommonHeaders(planning, "tok-1", "tenant-1");
  QJsonObject body = planning.json();
  EXPECT_EQ(body.value("max_tokens").toInt(), 1024);
  EXPECT_EQ(body.value("business_module").toString(), "blueprint");
  EXPECT_TRUE(body.value("no_tools").toBool());
  EXPECT_TRUE(body.value("no_save").toBool());
  EXPECT_EQ(body.value("extra_context").toString(),
            QStringLiteral("你是一位资深视觉设计师，专注于将文字内容转化为精美的可视化蓝图。\n"
                           "现在正在与用户聊他们想要蓝图的内容。\n"
                           "你的任务是用 1-2 句话确认你理解了核心主题，然后提 1 个最关键的问题"
                           "（如内容用途、受众、侧重点）。\n不要一次列出所有问题。语气简洁专业。"));
  EXPECT_EQ(body.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "年度数据报告\n重点是增长"}}}));

  // A picked image goes with the generation as an image part, then is cleared.
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::red);
  service->setSelectedImage(picture);
  service->setSelectedImageName(QStringLiteral("chart.png"));
  answerModel({chunk(wrapped(page("第一页"), 1) + "\n"), chunk(wrapped(page("第二页"), 2))});
  service->send(QStringLiteral("面向管理层，直接生成"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(service->phase(), BlueprintPhase::done);
  EXPECT_EQ(service->htmlPages(), (QStringList{page("第一页"), page("第二页")}));
  EXPECT_EQ(lastText(), QStringLiteral("✅ 蓝图已生成（2 页），请在右侧查看和下载。"));
  EXPECT_TRUE(service->selectedImage().isNull());
  EXPECT_EQ(service->selectedImageName(), QString());

  body = modelRequests().value(1).json();
  EXPECT_EQ(body.value("max_tokens").toInt(), 32000);
  EXPECT_TRUE(body.value("extra_context").toString().contains(QStringLiteral("【质量红线（必须遵守）】")));
  const QJsonArray parts = contentOf(modelRequests().value(1), 0).value("content").toArray();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts.at(0)["source"]["media_type"].toString(), "image/png");
  EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(parts.at(0)["source"]["data"].toString().toLatin1())).isNull());
  EXPECT_EQ(parts.at(1)["text"].toString(),
            QStringLiteral("根据以下内容生成可视化蓝图：\n\n用户：年度数据报告\n重点是增长\n助手：主题是年度总结。"
                           "受众是谁？\n用户：面向管理层，直接生成"));

  // The finished generation is in the history with its pages.
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().first().id, service->currentSessionId());
  EXPECT_EQ(store->sessions().first().pageCount, 2);
  EXPECT_EQ(BlueprintSessionStore::readPages(store->pageFile(service->currentSessionId())),
            service->htmlPages());

  // A message in "done" regenerates from the conversation without status lines and results,
  // under a new session id.
  const QUuid first = service->currentSessionId();
  answerModel({chunk(page("新的"))});
  service->send(QStringLiteral("换成浅色"));
  ASSERT_TRUE(waitIdle());
  EXPECT_NE(service->currentSessionId(), first);
  const QString regenerated = contentOf(modelRequests().value(2), 0).value("content").toArray()
                                  .at(1)["text"].toString();
  EXPECT_FALSE(regenerated.contains(QStringLiteral("🎨"))) << regenerated.toStdString();
  EXPECT_FALSE(regenerated.contains(QStringLiteral("✅"))) << regenerated.toStdString();
  EXPECT_TRUE(regenerated.endsWith(QStringLiteral("用户：换成浅色")));
  EXPECT_EQ(store->sessions().size(), 2);
}

TEST_F(BlueprintServiceTest, ExtractPagesTakesWrappedPagesElseBareDocuments) {
  const QString bare = page("甲");
  const QString upper = QStringLiteral("<!doctype HTML><HTML><body>乙</body></HTML>");
  struct Case {
    const char* name;
    QString reply;
    QStringList pages;
  } cases[] = {
      {"two wrapped, trimmed", "前言" + wrapped(bare, 1) + "\n \n" + wrapped(upper, 2) + "后记",
       {bare, upper}},
      {"four wrapped", wrapped("a", 1) + wrapped("b", 2) + wrapped("c", 3) + wrapped("d", 4),
       {"a", "b", "c", "d"}},
      {"bare document in capitals, nothing after", "<!DOCTYPE HTML><p>x</p></HTML>",
       {"<!DOCTYPE HTML><p>x</p></HTML>"}},
      {"text around two bare documents", "看：" + bare + "\n以及\n" + upper + "\n完",
       {bare, upper}},
      {"an empty wrapper falls back to documents", "<blueprint-page>  </blueprint-page>" + bare,
       {bare}},
      {"an unfinished document is dropped", bare + "<!DOCTYPE html><p>未完", {bare}},
      {"plain text", "只是一段话", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlueprintService::extractPages(c.reply), c.pages) << c.name;
}

TEST_F(BlueprintServiceTest, FailedRepliesShowTheirTextsAndKeepThePhasePlanning) {
  const QString prose = QString(QStringLiteral("一段\n说明")).repeated(100);  // 500 characters
  struct Case {
    const char* name;
    std::function<void()> script;
    QString text;
  } cases[] = {
      {"reply without pages", [&] { answerModel({chunk(prose)}); },
       QStringLiteral("❌ 蓝图解析失败。\n原始响应片段：") + prose.left(200).replace(u'\n', u' ')},
      {"empty reply", [&] { answerModel({}); },
       QStringLiteral("❌ 服务无响应，请检查 De-Dirod 是否运行")},
      {"error event", [&] { answerModel({QJsonObject{{"type", "error"}}}); },
       QStringLiteral("❌ 处理失败")},
      {"HTTP failure",
       [&] {
         fake.on("POST", QStringLiteral("/api/native/chat/events"), FakeReply::raw(502, "bad gateway"));
       },
       QStringLiteral("❌ De-Dirod 返回错误 502：bad gateway")},
      {"no base address", [&] { endpoint->base = QStringLiteral(""); },
       QStringLiteral("❌ 服务地址未配置")},
  };
  for (const Case& c : cases) {
    service->resetSession();
    endpoint->base = QString();
    c.script();
    service->send(QStringLiteral("生成"));
    ASSERT_TRUE(waitIdle()) << c.name;
    EXPECT_EQ(lastText(), c.text) << c.name;
    EXPECT_EQ(service->phase(), BlueprintPhase::planning) << c.name;
    EXPECT_TRUE(service->htmlPages().isEmpty()) << c.name;
  }
  // A first message with "生成" sends only the fixed prefix; a planning reply that streams
  // nothing says the service did not answer.
  EXPECT_EQ(contentOf(modelRequests().value(0), 0).value("content").toString(),
            QStringLiteral("根据以下内容生成可视化蓝图：\n\n"));
  service->resetSession();
  endpoint->base = QString();
  answerModel({});
  service->send(QStringLiteral("你好"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastText(), QStringLiteral("❌ 服务无响应，请稍后重试"));
  EXPECT_TRUE(store->sessions().isEmpty());
}

TEST_F(BlueprintServiceTest, AReplyThatStopsWithoutItsEndKeepsItsTextAndSaysItBrokeOff) {
  BlueprintService quick(
      BlueprintService::Environment{.stream = {.endpoint = *endpoint,
                                               .session = session,
                                               .stallLimit = std::chrono::milliseconds(400)},
                                    .client = *client,
                                    .config = *config,
                                    .store = *store});
  // The first piece arrives; the rest never does and the connection stays open.
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", QStringLiteral("/api/native/chat/events"),
          FakeReply::events(
              {chunk(QStringLiteral("主题是年度总结。")), chunk(QStringLiteral("受众是谁？"))})
              .gatedBy(gate));
  quick.send(QStringLiteral("你好"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !quick.isBusy(); }));
  gate->close();
  ASSERT_EQ(quick.messages().size(), 3);
  EXPECT_EQ(quick.messages().at(1).text, QStringLiteral("主题是年度总结。"));
  EXPECT_FALSE(quick.messages().at(1).isStreaming);
  EXPECT_EQ(quick.messages().at(2).text, QStringLiteral("❌ ") + SSEReplyEnd::brokenOffText());
  EXPECT_EQ(quick.phase(), BlueprintPhase::planning);
}

TEST_F(BlueprintServiceTest, ADocumentReadStandsForTheFirstMessageUnlessItIsAnsweredTooLate) {
  const QString link = QStringLiteral("https://acme.feishu.cn/docx/AbC_12-x");
  fake.onAction(QStringLiteral("native_service"),
                FakeReply::envelope(QJsonObject{{"content", "正文内容"},
                                                {"title", "季度复盘"},
                                                {"char_count", 4}}));
  answerModel({chunk("好的，请问受众？")});
  service->send(QStringLiteral("看看这个 ") + link);
  EXPECT_EQ(service->phase(), BlueprintPhase::chatting);
  ASSERT_TRUE(waitUntil([&] { return modelRequests().size() == 1 && !service->isBusy(); }));
  EXPECT_EQ(service->messages().at(1).text, QStringLiteral("✅ 已读取《季度复盘》，共 4 字。"));
  const QString enriched = QStringLiteral("看看这个 ") + link +
                           QStringLiteral("\n\n---\n【文档内容（请基于此生成蓝图）】\n正文内容");
  EXPECT_EQ(contentOf(modelRequests().value(0), 0).value("content").toString(), enriched);
  EXPECT_EQ(service->transcript(service->messages()).section(u'\n', 0, 0),
            QStringLiteral("用户：看看这个 ") + link);

  // Answered after a cancel, a reset, or a sign-out: dropped.
  for (const char* end : {"cancel", "reset", "sign-out"}) {
    service->resetSession();
    config->setUserUnionId(QStringLiteral("union-1"));
    fake.onAction(QStringLiteral("native_service"),
                  FakeReply::envelope(QJsonObject{{"content", "迟到"}, {"title", "迟"}})
                      .withDelay(std::chrono::milliseconds(300)));
    const qsizetype before = fake.requests().size();
    service->send(link);
    const QList<PPTChatMessage> shown = service->messages();
    if (std::string(end) == "cancel") service->cancel();
    if (std::string(end) == "reset") service->resetSession();
    if (std::string(end) == "sign-out") config->setUserUnionId(QStringLiteral("union-2"));
    ASSERT_TRUE(fake.waitForRequests(before + 1)) << end;
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(modelRequests().size(), 1) << end;
    EXPECT_FALSE(service->enrichedFirstUserMessage().has_value()) << end;
    if (std::string(end) == "sign-out") {
      EXPECT_EQ(service->messages(), shown) << end;
    }
  }
}

TEST_F(BlueprintServiceTest, ThePosterPromptSaysPagesImageAndTopicAndIsCutAt2200) {
  EXPECT_EQ((service->generateImageVersion(), service->imageVersionErrorMessage()),
            QStringLiteral("请先生成蓝图内容"));
  QList<PPTChatMessage> list{
      PPTChatMessage::make(PPTChatMessage::Role::user, QStringLiteral("AI 全景\n第二行")),
      PPTChatMessage::make(PPTChatMessage::Role::assistant, QString(2190, u'字'))};
  service->setMessages(list);
  QString prompt = service->imageVersionPrompt();
  EXPECT_TRUE(prompt.contains(QStringLiteral("Topic:\nAI 全景\n\nNotes:\n- 当前蓝图为单页，请生成更具视觉冲击力的一张图。\n- No source image")));
  const QString conversation = prompt.section(QStringLiteral("Source blueprint conversation:\n"), 1);
  EXPECT_EQ(conversation.size(), 2200 + QStringLiteral("\n...[内容已截断]").size());
  EXPECT_TRUE(conversation.endsWith(QStringLiteral("\n...[内容已截断]")));

  list[0].image = QImage(4, 4, QImage::Format_RGB32);
  list[1].text = QStringLiteral("短");
  service->setMessages(list);
  service->setHtmlPages({"a", "b", "c"});
  prompt = service->imageVersionPrompt();
  EXPECT_TRUE(prompt.contains(QStringLiteral("当前蓝图为 3 页，请压缩提炼成一张图。\n- The original blueprint discussion referenced an image")));
  EXPECT_TRUE(prompt.endsWith(QStringLiteral("用户：AI 全景\n第二行\n助手：短")));

  service->setMessages({PPTChatMessage::make(PPTChatMessage::Role::assistant, QStringLiteral("说明"))});
  EXPECT_TRUE(service->imageVersionPrompt().contains(QStringLiteral("Topic:\n信息蓝图\n")));

  config->setUserUnionId(std::nullopt);
  service->generateImageVersion();
  EXPECT_EQ(service->imageVersionErrorMessage(), QStringLiteral("当前用户信息缺失，无法生成图片版"));
  config->setUserUnionId(QStringLiteral("union-1"));
  fake.on("POST", QStringLiteral("/api/native/generate_image"),
          FakeReply::json(QJsonObject{{"image_base64", "aGk="}, {"mime_type", "image/png"}}));
  service->generateImageVersion();
  EXPECT_TRUE(service->isGeneratingImageVersion());
  ASSERT_TRUE(waitUntil([&] { return service->imageVersion().has_value(); }));
  EXPECT_FALSE(service->isGeneratingImageVersion());
  EXPECT_EQ(service->imageVersion()->mimeType, "image/png");
  EXPECT_EQ(service->imageVersion()->imageData, QByteArray("hi"));
}
