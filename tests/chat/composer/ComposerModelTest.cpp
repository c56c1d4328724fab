#include "ComposerTestBed.h"

#include "chat/composer/AttachmentPreviewCard.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/LongPasteChip.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/engine/EngineDriver.h"
#include "core/Sha256.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QString recoveryKey(const QString& scope, const QString& sessionId) {
  const QByteArray json =
      QJsonDocument(QJsonArray{scope, sessionId}).toJson(QJsonDocument::Compact);
  return sha256Hex(QCryptographicHash::hash(json, QCryptographicHash::Sha256));
}

MessageImage handed(const QString& id) {
  return MessageImage{id, "bytes", QStringLiteral("application/pdf"), id + ".pdf", {}, {}, {}, {}};
}

class ComposerModelTest : public ComposerTestBed {
 protected:
  // The service makes the conversation `id` once the returned gate opens.
  auto holdCreateAnswer(const QString& id) {
    const auto gate = newGate();
    const QJsonObject row{{"id", id},
                          {"title", "新对话"},
                          {"updated_at", "2024-05-01T00:00:00Z"},
                          {"created_at", "2024-05-01T00:00:00Z"}};
    fake.on("POST", "/api/native/sessions",
            FakeReply::stream({QJsonDocument(row).toJson(QJsonDocument::Compact)},
                              "application/json")
                .gatedBy(gate));
    return gate;
  }
};

TEST_F(ComposerModelTest, ATurnWithTextAChipAndTwoImagesGoesThroughUploadToTheChatRequest) {
  showSession(shownSession, {});
  ChatComposerView view(*model, ThemeManager::shared());
  view.resize(560, 200);
  view.show();
  PasteAwareTextView* editor = view.editor();
  editor->setFocus();

  typeByInputMethod(editor, QStringLiteral("总结："));
  const QString paste = QStringLiteral("长文").repeated(700);
  auto* text = new QMimeData;
  text->setText(paste);
  QApplication::clipboard()->setMimeData(text);
  editor->paste();
  for (const Qt::GlobalColor colour : {Qt::red, Qt::green}) {
    auto* image = new QMimeData;
    image->setImageData(picture(8, 6, colour));
    QApplication::clipboard()->setMimeData(image);
    editor->paste();
  }
  ASSERT_TRUE(waitForAttachments(2));
  EXPECT_EQ(view.cards().size(), 2);
  EXPECT_TRUE(view.cards().at(0)->isThumbnail());
  EXPECT_EQ(LongPasteChip::chipTexts(*editor->document()), QStringList{paste});
  EXPECT_EQ(model->inputText(), "总结：" + paste);
  EXPECT_TRUE(view.sendButton()->isEnabled());

  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(presignPath).size(), 2);
  qsizetype puts = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "PUT" && request.path.startsWith("/oss/chat-")) ++puts;
  EXPECT_EQ(puts, 2);
  EXPECT_EQ(requestsTo(presignPath).value(0).json().value("type"), QJsonValue("chat_image"));
  ASSERT_TRUE(waitForRequestsTo(commitPath, 2));
  EXPECT_EQ(requestsTo(commitPath).value(0).json(), (QJsonObject{{"uploadId", 7}}));

  const QJsonArray content = sentContent();
  ASSERT_EQ(content.size(), 3);
  EXPECT_EQ(content[0].toObject().value("text"), QJsonValue("总结：" + paste));
  for (int i : {1, 2}) {
    const QJsonObject source = content[i].toObject().value("source").toObject();
    EXPECT_EQ(source.value("type"), QJsonValue("url"));
    EXPECT_TRUE(source.value("url").toString().startsWith("https://cdn.test/chat-"));
    EXPECT_EQ(source.value("media_type"), QJsonValue("image/png"));
  }
  // The composer is empty again, the editor too.
  EXPECT_TRUE(model->inputText().isEmpty());
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
  EXPECT_TRUE(editor->document()->isEmpty());
  EXPECT_TRUE(view.attachmentRow()->isHidden());
}

TEST_F(ComposerModelTest, TheFirstSendWithoutASessionCreatesOneAndSendsIntoIt) {
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-1"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  model->setInputText(QStringLiteral("第一句"));
  model->submitInput();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("session_id"), QJsonValue("new-1"));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("new-1"));
  EXPECT_TRUE(state->chatDrafts().isEmpty());
  EXPECT_FALSE(state->draftSurvivesNextSessionChange);
  EXPECT_TRUE(model->inputText().isEmpty());
}

TEST_F(ComposerModelTest, WhileItsSessionIsCreatedTheTurnGoesOnceAndNewInputStays) {
  const auto gate = holdCreateAnswer("new-2");
  model->setInputText(QStringLiteral("第一句"));
  LogCapture log(QStringLiteral("Chat"));
  model->submitInput();
  ASSERT_TRUE(waitForRequestsTo("/api/native/sessions", 1));
  model->submitInput();
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("发送被拦：正在新建会话")});
  // The user types on while the session is made.
  model->setInputText(QStringLiteral("第一句，还有第二句"));
  gate->release();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo("/api/native/sessions").size(), 1);
  EXPECT_EQ(requestsTo(eventsPath)
                .value(0)
                .json()
                .value("messages")
                .toArray()
                .last()
                .toObject()
                .value("content"),
            QJsonValue("第一句"));
  EXPECT_EQ(model->inputText(), QStringLiteral("第一句，还有第二句"));
}

// 新会话 pressed in the sidebar, and a send before the service has made it: one conversation is
// made, and the turn goes out in it.
TEST_F(ComposerModelTest, ASendWhileAConversationIsMadeElsewhereGoesOutInIt) {
  const auto gate = holdCreateAnswer("new-3");
  conversations->createConversation(std::nullopt, std::nullopt, {});
  ASSERT_TRUE(waitForRequestsTo("/api/native/sessions", 1));
  model->setInputText(QStringLiteral("先问一句"));
  model->submitInput();
  drainMainQueue();
  EXPECT_EQ(requestsTo("/api/native/sessions").size(), 1);
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
  gate->release();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("session_id"), QJsonValue("new-3"));
  EXPECT_EQ(requestsTo("/api/native/sessions").size(), 1);
  EXPECT_TRUE(model->inputText().isEmpty());
}

TEST_F(ComposerModelTest, AFailedSessionCreationKeepsTheTurn) {
  fake.on("POST", "/api/native/sessions", FakeReply::raw(500, {}));
  model->setInputText(QStringLiteral("留着"));
  model->submitInput();
  ASSERT_TRUE(waitUntil([&] { return state->bubbleMessage().has_value(); }));
  EXPECT_EQ(state->bubbleMessage(), QStringLiteral("新建会话失败，这条没发出去"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::error);
  EXPECT_EQ(model->inputText(), QStringLiteral("留着"));
}

// A prompt picked in the empty state fills the input only once its session exists; with a
// session shown it replaces the input at once; nothing is sent either way.
TEST_F(ComposerModelTest, APromptFromTheEmptyStateFillsTheInput) {
  const struct {
    const char* name;
    FakeReply reply;
    QString input;
    std::optional<QString> bubble;
  } cases[] = {
      {"created",
       FakeReply::json(QJsonObject{{"id", "new-p"},
                                   {"title", "新对话"},
                                   {"updated_at", "2024-05-01T00:00:00Z"},
                                   {"created_at", "2024-05-01T00:00:00Z"}}),
       QStringLiteral("写一份周报"), std::nullopt},
      {"refused", FakeReply::raw(500, {}), QStringLiteral("原来的"),
       QStringLiteral("新建会话失败，这句没填进去")},
  };
  for (const auto& c : cases) {
    EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
    state->setBubbleMessage(std::nullopt);
    fake.on("POST", "/api/native/sessions", c.reply);
    model->setInputText(QStringLiteral("原来的"));
    const qsizetype before = requestsTo("/api/native/sessions").size();
    model->fillPromptFromEmptyState(QStringLiteral("写一份周报"));
    EXPECT_EQ(model->inputText(), QStringLiteral("原来的")) << c.name;  // not before it exists
    ASSERT_TRUE(waitUntil([&] {
      return requestsTo("/api/native/sessions").size() > before &&
             (model->inputText() != QStringLiteral("原来的") || state->bubbleMessage());
    })) << c.name;
    EXPECT_EQ(model->inputText(), c.input) << c.name;
    EXPECT_EQ(state->bubbleMessage(), c.bubble) << c.name;
  }
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("shown"));
  model->fillPromptFromEmptyState(QStringLiteral("换一个"));
  EXPECT_EQ(model->inputText(), QStringLiteral("换一个"));
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(ComposerModelTest, BlockedSendsLogAndKeepEverything) {
  showSession(shownSession, {});
  SceneParam topic;
  topic.key = QStringLiteral("topic");
  topic.label = QStringLiteral("主题");
  topic.control = QStringLiteral("text");
  topic.required = true;
  ForcedSkill skill;
  skill.id = QStringLiteral("weekly");
  skill.params = {topic};
  state->setPendingForcedSkill(skill);
  model->setSkillPanelExpanded(false);
  model->setInputText(QStringLiteral("写周报"));

  LogCapture log(QStringLiteral("Chat"));
  model->submitInput();
  EXPECT_EQ(log.messages(),
            QStringList{QStringLiteral("发送被拦：指定技能 weekly 缺必填 param=true slot=false")});
  EXPECT_TRUE(model->skillPanelExpanded());

  state->setPendingForcedSkill(std::nullopt);
  sendStream(shownSession, QStringLiteral("running"));
  model->submitInput();
  EXPECT_EQ(log.messages().value(1),
            QStringLiteral("发送被拦：上一轮还在进行（isPending）text.len=3"));
  EXPECT_EQ(model->inputText(), QStringLiteral("写周报"));
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(ComposerModelTest, TheForcedSkillAndItsValuesGoWithTheTurnOnce) {
  showSession(shownSession, {});
  SceneParam tone;
  tone.key = QStringLiteral("tone");
  tone.label = QStringLiteral("语气");
  tone.control = QStringLiteral("text");
  ForcedSkill skill;
  skill.id = QStringLiteral("polish");
  skill.params = {tone};
  skill.paramsLead = QStringLiteral("润色：");
  state->setPendingForcedSkill(skill);
  model->skillParamValues = {{QStringLiteral("tone"), {QStringLiteral("正式")}}};
  model->submitInput();  // the empty editor sends the parameter sentence
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  const QJsonObject body = requestsTo(eventsPath).value(0).json();
  EXPECT_EQ(body.value("forced_skill_id"), QJsonValue("polish"));
  EXPECT_EQ(body.value("forced_skill_args"), QJsonValue(QJsonObject{{"tone", "正式"}}));
  EXPECT_EQ(body.value("messages").toArray().last().toObject().value("content"),
            QJsonValue("润色：语气 正式"));
  EXPECT_EQ(state->pendingForcedSkill(), std::nullopt);
  EXPECT_TRUE(model->skillParamValues.isEmpty());
}

TEST_F(ComposerModelTest, DraftsFollowTheirSessions) {
  showSession(QStringLiteral("A"), {});
  model->setInputText(QStringLiteral("A 的草稿"));
  model->addPastedImage(picture(4, 4, Qt::red));
  ASSERT_TRUE(waitForAttachments(1));
  const QString imageId = model->pendingAttachments().constFirst().image.id;

  LogCapture log(QStringLiteral("ChatPanel"));
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("B"));
  EXPECT_TRUE(model->inputText().isEmpty());
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
  ASSERT_TRUE(state->chatDrafts().contains("A"));
  EXPECT_EQ(state->chatDrafts().value("A").text, QStringLiteral("A 的草稿"));

  // Leaving an empty composer removes an older draft of that session.
  state->saveChatDraft(QStringLiteral("B"), QStringLiteral("旧的"), {});
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("A"));
  EXPECT_FALSE(state->chatDrafts().contains("B"));
  EXPECT_FALSE(state->chatDrafts().contains("A"));
  EXPECT_EQ(model->inputText(), QStringLiteral("A 的草稿"));
  ASSERT_EQ(model->pendingAttachments().size(), 1);
  EXPECT_EQ(model->pendingAttachments().constFirst().image.id, imageId);
  EXPECT_TRUE(model->pendingAttachments().constFirst().preview.has_value());
  EXPECT_EQ(log.messages(),
            (QStringList{"寄存草稿 会话=A 字数=5 附件=1 件", "取回草稿 会话=A 附件=1 件"}));
}

TEST_F(ComposerModelTest, TextTypedBeforeAnySessionJoinsTheOpenedSessionsDraft) {
  state->saveChatDraft(QStringLiteral("B"), QStringLiteral("B 的草稿"), {handed("f1")});
  model->setInputText(QStringLiteral("还没有会话时写的"));
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("B"));
  EXPECT_EQ(model->inputText(), QStringLiteral("还没有会话时写的\n\nB 的草稿"));
  EXPECT_EQ(model->pendingAttachments().size(), 1);
  EXPECT_FALSE(state->chatDrafts().contains("B"));
}

TEST_F(ComposerModelTest, AnOfficeTurnKeptBackReturnsToItsSessionsComposer) {
  showSession(QStringLiteral("A"), {});
  model->setInputText(QStringLiteral("我写的"));
  state->officeDraftRecovery.entries.insert(recoveryKey("tenant-1\nuser-1", "A"),
                                            {QStringLiteral("恢复的"), {handed("r1")}});
  state->officeDraftRecovery.entries.insert(recoveryKey("tenant-1\nuser-1", "C"),
                                            {QStringLiteral("别的会话"), {}});
  Q_EMIT state->officeSendRecovered(QStringLiteral("C"));
  EXPECT_EQ(model->inputText(), QStringLiteral("我写的"));

  Q_EMIT state->officeSendRecovered(QStringLiteral("A"));
  EXPECT_EQ(model->inputText(), QStringLiteral("我写的\n\n恢复的"));
  EXPECT_EQ(model->pendingAttachments().size(), 1);
  EXPECT_EQ(state->officeDraftRecovery.entries.size(), 1);
}

TEST_F(ComposerModelTest, HandOffsAreTakenOnceAndNeverOverwriteTheUsersText) {
  showSession(shownSession, {});
  state->setPendingChatDraft(QStringLiteral("第一份"));
  EXPECT_EQ(model->inputText(), QStringLiteral("第一份"));
  EXPECT_EQ(state->pendingChatDraft(), std::nullopt);
  state->setPendingChatDraft(QStringLiteral("第二份"));
  EXPECT_EQ(model->inputText(), QStringLiteral("第二份"));

  model->setInputText(QStringLiteral("我改过了"));
  state->setPendingChatDraft(QStringLiteral("第三份"));
  EXPECT_EQ(model->inputText(), QStringLiteral("我改过了"));
  EXPECT_EQ(state->pendingChatDraft(), std::nullopt);

  LogCapture log(QStringLiteral("ChatPanel"));
  state->setPendingChatAttachments({handed("h1"), handed("h2")});
  state->setPendingChatAttachments({handed("h2"), handed("h3")});
  EXPECT_EQ(model->pendingAttachments().size(), 3);
  EXPECT_TRUE(state->pendingChatAttachments().isEmpty());
  EXPECT_EQ(log.messages().value(1), QStringLiteral("收下外部附件 2 件，当前待发 3 件"));

  // A library item keeps its reference, so the turn sends it as one.
  MessageImage item = handed("h4");
  item.assetRef = AssetRefID{QStringLiteral("image"), QStringLiteral("a1")};
  state->setPendingChatAttachments({item});
  const auto taken = model->pendingAttachments();
  ASSERT_EQ(taken.size(), 4);
  const auto kept = std::find_if(taken.cbegin(), taken.cend(), [](const MessageAttachment& each) {
    return each.image.id == "h4";
  });
  ASSERT_NE(kept, taken.cend());
  EXPECT_EQ(kept->assetRef, item.assetRef);
}

TEST_F(ComposerModelTest, FilesAreReadOffTheMainThreadWithTheirLimits) {
  showSession(shownSession, {});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto file = [&](const QString& name, qint64 size) {
    QFile made(QDir(dir.path()).filePath(name));
    EXPECT_TRUE(made.open(QIODevice::WriteOnly));
    if (size <= 16)
      made.write(QByteArray(size, 'p'));
    else
      EXPECT_TRUE(made.resize(size));
    return made.fileName();
  };

  LogCapture video(QStringLiteral("ChatVideo"));
  model->addFile(file("clip.MOV", 300'000'000));
  EXPECT_EQ(state->bubbleMessage(),
            QStringLiteral("视频「clip.MOV」有 287MB，太大了：单个视频不超过 200MB、10 "
                           "分钟，请压缩或剪短后再发。"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::warning);
  ASSERT_EQ(video.lines().size(), 1);
  EXPECT_EQ(video.lines().constFirst().level, QStringLiteral("warn"));
  // The line tells the file by a tag and its size, never by its name.
  EXPECT_TRUE(video.messages().constFirst().startsWith("🛑 视频超限未附加 name=#"));
  EXPECT_TRUE(video.messages().constFirst().endsWith(".mov size=300000000"));
  EXPECT_FALSE(video.messages().constFirst().contains("clip"));

  model->addFile(file("huge.iso", 209'715'201));
  ASSERT_TRUE(waitUntil([&] {
    return state->bubbleMessage() ==
           QStringLiteral("文件「huge.iso」有 201MB，太大了：单个附件不超过 200MB，没有附加。");
  }));

  QDir(dir.path()).mkdir(QStringLiteral("folder"));
  model->addFile(QDir(dir.path()).filePath(QStringLiteral("folder")));
  model->addFile(file("report.pdf", 4));
  ASSERT_TRUE(waitForAttachments(1));
  const MessageImage& added = model->pendingAttachments().constFirst().image;
  EXPECT_EQ(added.mimeType, QStringLiteral("application/pdf"));
  EXPECT_EQ(added.fileName, QStringLiteral("report.pdf"));
  EXPECT_EQ(added.localPath, QDir(dir.path()).filePath(QStringLiteral("report.pdf")));
  EXPECT_EQ(added.data, QByteArray("pppp"));
  EXPECT_EQ(model->pendingAttachments().size(), 1);

  model->removeAttachment(added.id);
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
}

TEST_F(ComposerModelTest, ASignOutDropsTheComposerInsteadOfKeepingItForTheNextUser) {
  state->setIsAuthenticated(true);
  showSession(QStringLiteral("A"), {});
  model->setInputText(QStringLiteral("上一位的草稿"));
  model->addPastedImage(picture(4, 4, Qt::red));
  ASSERT_TRUE(waitForAttachments(1));
  state->logout();
  // The engine's reset leaves no session shown.
  EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
  EXPECT_TRUE(model->inputText().isEmpty());
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
  EXPECT_TRUE(state->chatDrafts().isEmpty());

  // Text typed before any session of a tenant is not carried into the next tenant either.
  model->setInputText(QStringLiteral("甲租户里写的"));
  state->setIsSwitchingTenant(true);
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("B"));
  EXPECT_TRUE(model->inputText().isEmpty());
  EXPECT_TRUE(state->chatDrafts().isEmpty());
}

TEST_F(ComposerModelTest, InASessionBoundToAFolderFilesAreCopiedThereUnderAFreeName) {
  QTemporaryDir outside;
  QTemporaryDir bound{QDir::homePath() + QStringLiteral("/bound-XXXXXX")};
  ASSERT_TRUE(outside.isValid() && bound.isValid());
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  const QString report = QDir(outside.path()).filePath(QStringLiteral("report.pdf"));
  write(report, "new");
  write(QDir(bound.path()).filePath(QStringLiteral("report.pdf")), "old");
  const QString inside = QDir(bound.path()).filePath(QStringLiteral("notes.md"));
  write(inside, "kept");
  const std::optional<Conversation> session =
      Conversation::fromServerRow(QJsonObject{{"id", "F"},
                                              {"title", "绑定文件夹"},
                                              {"folder_path", bound.path()},
                                              {"updated_at", "2024-05-01T00:00:00Z"},
                                              {"created_at", "2024-05-01T00:00:00Z"}},
                                  QDateTime::currentDateTimeUtc());
  ASSERT_TRUE(session);
  // Bound on this computer.
  ASSERT_TRUE(folders->localFolders().remember(bound.path()));
  conversations->setConversations({*session});
  showSession(QStringLiteral("F"), {});
  EXPECT_TRUE(model->placeholder().endsWith(QStringLiteral("  @ 引用文件")));

  model->addFile(report);
  ASSERT_TRUE(waitForAttachments(1));
  model->addFile(inside);
  ASSERT_TRUE(waitForAttachments(2));
  const MessageImage copied = model->pendingAttachments().at(0).image;
  EXPECT_EQ(copied.fileName, QStringLiteral("report_1.pdf"));
  EXPECT_EQ(copied.localPath, QDir(bound.path()).filePath(QStringLiteral("report_1.pdf")));
  EXPECT_EQ(copied.data, QByteArray("new"));
  EXPECT_EQ(model->pendingAttachments().at(1).image.localPath, inside);
  EXPECT_FALSE(QFile::exists(QDir(bound.path()).filePath(QStringLiteral("notes_1.md"))));

  // A pasted picture file becomes a PNG image without its name.
  const QString photo = QDir(outside.path()).filePath(QStringLiteral("photo.jpg"));
  ASSERT_TRUE(picture(6, 5, Qt::yellow).save(photo, "JPG"));
  model->addPastedImageFile(photo);
  ASSERT_TRUE(waitForAttachments(3));
  const MessageAttachment pasted = model->pendingAttachments().at(2);
  EXPECT_EQ(pasted.image.mimeType, QStringLiteral("image/png"));
  EXPECT_EQ(pasted.image.fileName, std::nullopt);
  EXPECT_TRUE(pasted.image.data.startsWith("\x89PNG"));
  ASSERT_TRUE(pasted.preview);
  EXPECT_EQ(pasted.preview->size(), QSize(6, 5));
}

TEST_F(ComposerModelTest, ASlashPickClearsOnlyTheQueryItWasMadeFor) {
  model->setInputText(QStringLiteral("/周报"));
  model->consumeSlashQuery(QStringLiteral("/周报"));
  EXPECT_TRUE(model->inputText().isEmpty());
  model->setInputText(QStringLiteral("/周报 和月报"));
  model->consumeSlashQuery(QStringLiteral("/周报"));
  EXPECT_EQ(model->inputText(), QStringLiteral("/周报 和月报"));
}

}  // namespace
