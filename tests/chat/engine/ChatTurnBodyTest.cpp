#include "chat/engine/ChatTurnBody.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

MessageAttachment turnBodyAttachment(const QString& id, const QByteArray& data,
                                     const QString& mimeType, const QString& fileName = {},
                                     const QString& localPath = {}) {
  MessageAttachment attachment;
  attachment.image.id = id;
  attachment.image.data = data;
  attachment.image.mimeType = mimeType;
  if (!fileName.isEmpty()) attachment.image.fileName = fileName;
  if (!localPath.isEmpty()) attachment.image.localPath = localPath;
  return attachment;
}

ChatTurnInput turnBodyInput(const QString& text = QStringLiteral("你好")) {
  ChatTurnInput input;
  input.msgId = QStringLiteral("M1");
  input.sessionId = QStringLiteral("s1");
  input.text = text;
  input.clientCaps = QJsonArray{"action_card"};
  return input;
}

QJsonValue turnBodyContent(const QJsonObject& body) {
  return body.value("messages").toArray().last().toObject().value("content");
}

QJsonValue turnBodyJson(const char* json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

TEST(ChatTurnBody, TheTurnsOwnMessageCarriesItsTextAndInlineAttachments) {
  const MessageAttachment png = turnBodyAttachment("i1", "PNG", "image/png", "a.png", "/tmp/a.png");
  const MessageAttachment pdf = turnBodyAttachment("d1", "PDF", "application/pdf", "报告.pdf");
  MessageAttachment asset = turnBodyAttachment("r1", {}, "image/png");
  asset.assetRef = AssetRefID{"library_image", "ref-9"};
  const struct {
    const char* name;
    QString text;
    QList<MessageAttachment> attachments;
    QHash<QString, QString> uploaded;
    QJsonValue content;
  } cases[] = {
      {"no attachments, empty text", "", {}, {}, QJsonValue(QString())},
      {"only an asset reference", "看这个", {asset}, {}, QJsonValue(QStringLiteral("看这个"))},
      {"empty text and one image",
       "",
       {png},
       {},
       turnBodyJson(R"([{"type": "image", "source": {"media_type": "image/png", "type": "base64",
                  "data": "UE5H", "file_name": "a.png", "local_path": "/tmp/a.png"}}])")},
      {"an uploaded image goes by address with its size",
       "图",
       {png},
       {{"i1", "https://oss.test/a.png"}},
       turnBodyJson(R"([{"type": "text", "text": "图"},
                 {"type": "image", "source": {"media_type": "image/png", "type": "url",
                  "url": "https://oss.test/a.png", "size": 3, "file_name": "a.png",
                  "local_path": "/tmp/a.png"}}])")},
      {"a document has its title",
       "",
       {pdf},
       {},
       turnBodyJson(R"([{"type": "document", "title": "报告.pdf", "source": {"media_type":
                  "application/pdf", "type": "base64", "data": "UERG", "file_name": "报告.pdf"}}])")},
      {"a file without a name has neither title nor file name",
       "",
       {turnBodyAttachment("d2", "x", "text/plain")},
       {},
       turnBodyJson(
           R"([{"type": "document", "source": {"media_type": "text/plain", "type": "base64",
                  "data": "eA=="}}])")},
  };
  for (const auto& c : cases) {
    ChatTurnInput input = turnBodyInput(c.text);
    input.attachments = c.attachments;
    input.uploadedURLs = c.uploaded;
    const QJsonObject body = ChatTurnBody::build(input);
    EXPECT_EQ(turnBodyContent(body), c.content) << c.name;
    EXPECT_EQ(body.contains("asset_refs"), c.attachments.contains(asset)) << c.name;
  }
  ChatTurnInput input = turnBodyInput();
  input.attachments = {png, asset};
  EXPECT_EQ(ChatTurnBody::build(input).value("asset_refs"),
            turnBodyJson(R"([{"kind": "library_image", "refId": "ref-9"}])"));
}

TEST(ChatTurnBody, HistoryLeavesOutStreamingMessagesAndTheTurnsOwnPair) {
  ChatMessage imageOnly = ChatMessage::make("u0", ChatMessage::Role::user, {}, false,
                                            {turnBodyAttachment("x", "1", "image/png")});
  ChatTurnInput input = turnBodyInput("再问");
  input.history = {
      imageOnly,
      ChatMessage::make("a0", ChatMessage::Role::assistant, "答", false),
      ChatMessage::make("a-live", ChatMessage::Role::assistant, "写到一半", true),
      ChatMessage::make("M1-user", ChatMessage::Role::user, "再问", false),
      ChatMessage::make("M1", ChatMessage::Role::assistant, "", false),
  };
  EXPECT_EQ(ChatTurnBody::build(input).value("messages"),
            turnBodyJson(R"([{"role": "user", "content": "[图片]"},
                       {"role": "assistant", "content": "答"},
                       {"role": "user", "content": "再问"}])"));
}

TEST(ChatTurnBody, ExtraContextJoinsThePresentSectionsInOrder) {
  ChatTurnPage page{
      "表单页", "form.html",
      QJsonObject{{"tools", QJsonArray{QJsonObject{{"name", "fill"}, {"description", "填写"}},
                                       QJsonObject{{"description", "无名"}}, 3}}}};
  const QString pageText = QStringLiteral(
      "## 当前 Velto 网页页面支持 AI 自动化操作\n页面名称：表单页（ID: form.html）\n"
      "可用工具（共 2 个，通过 velto_native webview_call_tool 调用）：\n  - fill：填写\n  - "
      "?：无名");
  const QString identity = QStringLiteral(
      "## 当前用户身份\n姓名：\nunion_id：on_1\n"
      "（分析飞书消息/群聊时，以上身份才是\"我\"，请勿将其他人的 open_id 当作用户本人）");
  const struct {
    const char* name;
    std::function<void(ChatTurnInput&)> fill;
    std::optional<QString> extra;
  } cases[] = {
      {"nothing", [](ChatTurnInput&) {}, std::nullopt},
      {"a name without a union id", [](ChatTurnInput& i) { i.userName = "张三"; }, std::nullopt},
      {"a union id without a name", [](ChatTurnInput& i) { i.userUnionId = "on_1"; }, identity},
      {"an empty office context still counts",
       [](ChatTurnInput& i) { i.officeContext = QString(); }, QString()},
      {"all in order",
       [&page](ChatTurnInput& i) {
         i.officeContext = "文档";
         i.userUnionId = "on_1";
         i.memory = "## 用户记忆\n### 偏好\n- 简洁\n";
         i.page = page;
       },
       "文档\n\n" + identity + "\n\n## 用户记忆\n### 偏好\n- 简洁\n\n\n" + pageText},
      {"a page without tools",
       [](ChatTurnInput& i) {
         i.page = ChatTurnPage{"P", "p1", QJsonObject{{"title", "标题"}}};
       },
       QStringLiteral("## 当前 Velto 网页页面支持 AI 自动化操作\n页面名称：标题（ID: p1）\n"
                      "可用工具（共 0 个，通过 velto_native webview_call_tool 调用）：\n")},
  };
  for (const auto& c : cases) {
    ChatTurnInput input = turnBodyInput();
    c.fill(input);
    const QJsonObject body = ChatTurnBody::build(input);
    EXPECT_EQ(body.contains("extra_context"), c.extra.has_value()) << c.name;
    if (c.extra) {
      EXPECT_EQ(body.value("extra_context").toString(), *c.extra) << c.name;
    }
    EXPECT_FALSE(body.contains("webview_mode")) << c.name;
  }
}

TEST(ChatTurnBody, OptionalKeysGoOutOnlyWithTheirValues) {
  const struct {
    const char* name;
    std::function<void(ChatTurnInput&)> fill;
    QJsonObject expected;  // the keys beyond "messages", "client_caps" and "session_id"
  } cases[] = {
      {"defaults", [](ChatTurnInput&) {}, {}},
      {"voice and a known consent",
       [](ChatTurnInput& i) {
         i.voiceMode = true;
         i.cloudPCAllowed = false;
       },
       QJsonObject{{"voice_mode", true}, {"cloud_pc_allowed", false}}},
      {"persona references without a skill",
       [](ChatTurnInput& i) {
         i.personaDocRefs = QList<qint64>{12, 40};
         i.forcedSkillArgs = QVariantMap{{"k", "v"}};
       },
       QJsonObject{{"persona_doc_refs", QJsonArray{12, 40}}}},
      {"a skill with its arguments",
       [](ChatTurnInput& i) {
         i.forcedSkillId = "skill-1";
         i.forcedSkillArgs = QVariantMap{{"k", "v"}};
         i.personaDocRefs = QList<qint64>{};
       },
       QJsonObject{{"forced_skill_id", "skill-1"}, {"forced_skill_args", QJsonObject{{"k", "v"}}}}},
      {"an empty skill and empty context",
       [](ChatTurnInput& i) {
         i.forcedSkillId = QString();
         i.stableContext = QString();
       },
       {}},
      {"continuation and stable context",
       [](ChatTurnInput& i) {
         i.confirmContinuation = "c-1";
         i.stableContext = "## 项目记忆";
       },
       QJsonObject{{"confirm_continuation", "c-1"}, {"stable_context", "## 项目记忆"}}},
  };
  for (const auto& c : cases) {
    ChatTurnInput input = turnBodyInput();
    c.fill(input);
    QJsonObject body = ChatTurnBody::build(input);
    EXPECT_EQ(body.take("session_id"), QJsonValue("s1")) << c.name;
    EXPECT_EQ(body.take("client_caps"), QJsonValue(QJsonArray{"action_card"})) << c.name;
    body.remove("messages");
    EXPECT_EQ(body, c.expected) << c.name;
  }
}

TEST(ChatTurnBody, ALocalTurnAddsItsKeysAndFolderSections) {
  ChatTurnInput input = turnBodyInput();
  input.agent = ChatTurnInput::Agent::local;
  input.businessModule = "folder_session";
  input.folderPath = "/home/u/proj";
  input.excelFilePath = "/home/u/表.xlsx";
  input.page = ChatTurnPage{"P", "p1", QJsonObject{}};
  const QJsonObject body = ChatTurnBody::build(input);
  EXPECT_EQ(body.value("max_tokens"), QJsonValue(8192));
  EXPECT_EQ(body.value("business_module"), QJsonValue("folder_session"));
  EXPECT_EQ(body.value("webview_mode"), QJsonValue(true));
  const QString extra = body.value("extra_context").toString();
  EXPECT_TRUE(
      extra.startsWith("## 当前工作文件夹\n你正在一个文件夹会话中，工作目录为：/home/u/proj\n"));
  EXPECT_TRUE(
      extra.contains("\n\n## 当前 Excel 文件\n文件名：表.xlsx\n文件路径：/home/u/表.xlsx\n"));
  EXPECT_TRUE(
      extra.contains("## 当前 Velto 网页页面支持 AI 自动化操作\n\n页面名称：P（ID: p1）\n\n"));
  EXPECT_TRUE(extra.endsWith("无需再调用 webview_get_hints。"));
  EXPECT_EQ(
      ChatTurnBody::folderSection("/p", QStringLiteral("索引")),
      QStringLiteral("## 当前工作文件夹\n工作目录：/p\n\n下方是该目录的文件索引，请直接根据索引定位"
                     "文件，无需全量扫描。\n按文件名找用 velto_native 的 file_search；按内容"
                     "找用 velto_native 的\nshell_exec 跑 grep（cwd 已在本目录内，例：grep "
                     "-rn \"关键词\" . --include=\"*.md\"）；\n读取用 file_read / read_excel，"
                     "PDF 与 Office 文档用 read_document。\n除非用户明确要求，否则将文件操作"
                     "限定在该目录范围内。\n\n索引"));

  ChatTurnInput bare = turnBodyInput();
  bare.agent = ChatTurnInput::Agent::local;
  bare.sessionId.reset();
  bare.officeContext = QString();
  const QJsonObject bareBody = ChatTurnBody::build(bare);
  EXPECT_FALSE(bareBody.contains("session_id"));
  EXPECT_FALSE(bareBody.contains("extra_context"));
}

}  // namespace
