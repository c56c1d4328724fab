// A scripted turn through the chat engine drawn by the reply's views: the typewriter reveal,
// an activity track of thinking and tool steps with live texts and a batch stop, and the
// confirmation and file-change cards, whose buttons reach the fake service or the project
// snapshot. With VELTO_SCREENSHOT_DIR set, the cards are also drawn in each state, light and
// dark, into that folder.
#include "chat/engine/EngineDriver.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/StreamTestBed.h"
#include "chat/engine/ToolDisplay.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/HistoryParse.h"
#include "chat/ui/AIBlockText.h"
#include "chat/ui/ActivityTrackView.h"
#include "chat/ui/AssistantReplyView.h"
#include "chat/ui/BatchStopButton.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/FileChangeCard.h"
#include "chat/ui/InlineToolStepRow.h"
#include "chat/ui/MessageActions.h"
#include "chat/ui/ThinkingDisclosure.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/SemanticColors.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kConfirmPath = QStringLiteral("/api/native/confirm_action");
const QString kCancelPath = QStringLiteral("/api/native/chat/batch/cancel");

// What a card that cannot be answered here says, and how to go on.
const QString kUnrecordedText =
    QStringLiteral("此操作的结果未在本机记录，如需执行，请重新向我发起该操作");

ToolDisplay cardsLookup(const QString& name) {
  if (name == u"batch_skill")
    return {QStringLiteral("folder"),
            QStringLiteral("正在批量处理…"),
            QStringLiteral("批量处理完成"),
            {{QStringLiteral("folder"), QStringLiteral("文件夹")}}};
  if (name == u"read_file")
    return {QStringLiteral("doc"),
            QStringLiteral("正在读取文件…"),
            QStringLiteral("读取了文件"),
            {{QStringLiteral("path"), QStringLiteral("路径")}}};
  return ToolDisplay::fallback();
}

// With VELTO_SCREENSHOT_DIR set, the reply as drawn in the light and the dark theme, as
// `name`-light.png and `name`-dark.png there.
void saveReplyShots(QWidget& view, ThemeManager& theme, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  for (const bool dark : {false, true}) {
    theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, theme.currentTheme().surfaceBackground);
    view.setPalette(palette);
    view.resize(560, view.sizeHint().height());
    view.grab().save(QDir(folder).filePath(name + (dark ? "-dark.png" : "-light.png")));
  }
  theme.setThemeMode(ThemeMode::light);
}

// The files a card asked to preview, by path.
struct OpenFilePreview : ChatRowFilePreview {
  explicit OpenFilePreview(QStringList& previews) : previews(previews) {}
  void openFilePreview(const QString& path) override { previews << path; }
  QStringList& previews;
};

class ChatCardsStreamTest : public StreamTestBed {
 protected:
  void SetUp() override {
    StreamTestBed::SetUp();
    client->setCachedToken(QStringLiteral("tok-1"));
    // The account and team whose book of card decisions the engines keep.
    config->setUserUnionId(QStringLiteral("ou-1"));
    config->setTenantCode(QStringLiteral("team-a"));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
    context = std::make_unique<ChatRowContext>(ChatRowContext{
        .theme = *theme,
        .appearance = appearance,
        .renderCache = renderCache,
        .toolDisplay = cardsLookup,
        .engine = engine.get(),
        .snapshots = &snapshots,
        .now =
            [this] { return QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC); },
    });
    context->neighbours->filePreview.bind(std::make_shared<OpenFilePreview>(previews));
    view = std::make_unique<AssistantReplyView>(shown, *context);
    view->resize(560, 400);
  }

  void show() { view->setMessage(shownMessage()); }
  ActivityTrackView* track() const { return view->findChild<ActivityTrackView*>(); }
  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) out << request;
    return out;
  }

  // A project folder with a cloned snapshot of it, changed by the "agent".
  FileChangeData changedProject(const QString& name) {
    const QString project = folderRoot.filePath(name);
    const QString snapshot = folderRoot.filePath(name + QStringLiteral("-snap"));
    QDir().mkpath(project);
    QDir().mkpath(snapshot);
    const auto put = [](const QString& file, const QByteArray& bytes) {
      QFile out(file);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    };
    put(project + QStringLiteral("/report.docx"), "after");
    put(snapshot + QStringLiteral("/report.docx"), "before");
    put(project + QStringLiteral("/new.csv"), "a,b");
    put(snapshot + QStringLiteral("/old.pptx"), "slides");
    FileChangeData data;
    data.handle = {name + QStringLiteral("-0001"), project, snapshot, {}, true};
    data.changes = {
        {QStringLiteral("1"), QStringLiteral("new.csv"), ProjectFileChange::Kind::added},
        {QStringLiteral("2"), QStringLiteral("report.docx"), ProjectFileChange::Kind::modified},
        {QStringLiteral("3"), QStringLiteral("old.pptx"), ProjectFileChange::Kind::deleted}};
    return data;
  }

  FakeSystemAppearance appearance;
  std::unique_ptr<ThemeManager> theme;
  MarkdownRenderCache renderCache;
  QTemporaryDir folderRoot;
  ProjectSnapshotService snapshots{folderRoot.filePath(QStringLiteral("snapshots"))};
  QStringList previews;
  std::unique_ptr<ChatRowContext> context;
  std::unique_ptr<AssistantReplyView> view;
};

TEST_F(ChatCardsStreamTest, AScriptedTurnRevealsTextGrowsATrackAndEndsInCards) {
  fake.on("POST", kCancelPath,
          FakeReply::json(QJsonObject{{"cancelled", true}, {"stopped", 3}, {"inflight", 2}}));
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"data", "已提交审批"}}));

  send(R"({"type":"thinking","content":"## 先看看**文件夹**\n"})");
  publish();
  show();
  ASSERT_TRUE(track());
  EXPECT_TRUE(track()->isLive());
  EXPECT_EQ(track()->headerText(), QStringLiteral("先看看文件夹"));

  send(
      R"({"type":"tool_call","tool_id":"t1","tool_name":"read_file","tool_input":{"path":"/data/q3/收入明细表.xlsx"}})");
  send(R"({"type":"tool_result","tool_use_id":"t1","content":"[1,2,3]"})");
  send(
      R"({"type":"tool_call","tool_id":"t2","tool_name":"batch_skill","tool_input":{"folder":"/data/q3"}})");
  publish();
  show();
  EXPECT_EQ(track()->headerText(), QStringLiteral("正在批量处理：/data/q3"));
  EXPECT_EQ(track()->countText(), QStringLiteral("· 已 1 步"));
  EXPECT_EQ(track()->liveListLabels(), QStringList{QStringLiteral("读取了文件")});
  clock.advanceMSecs(16000);
  EXPECT_EQ(track()->elapsedText(), QStringLiteral("16s · 仍在处理"));

  // The stop acts on the session of this message even after the user switched away.
  BatchStopButton* stop = track()->batchStopButton();
  ASSERT_TRUE(stop);
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s2"));
  stop->stop();
  EXPECT_EQ(stop->phase(), BatchStopButton::Phase::stopping);
  ASSERT_TRUE(waitUntil([&] { return stop->phase() == BatchStopButton::Phase::done; }));
  EXPECT_EQ(stop->message(), QStringLiteral("已停下，3 项不再跑；2 项已开跑、停不住"));
  ASSERT_EQ(requestsTo(kCancelPath).size(), 1);
  EXPECT_EQ(requestsTo(kCancelPath)[0].json(), (QJsonObject{{"session_id", "s1"}}));
  EngineDriver::shown(*engine).setCurrentSessionId(shown);

  track()->toggleExpanded();
  auto* readRow =
      qobject_cast<InlineToolStepRow*>(track()->expandedRow(shownMessage().contentBlocks[1].id));
  ASSERT_TRUE(readRow);
  EXPECT_EQ(readRow->titleText(), QStringLiteral("读取了文件"));
  EXPECT_TRUE(readRow->showsSummaryLine());

  send(R"({"type":"tool_result","tool_use_id":"t2","content":"ok"})");
  chunk(QStringLiteral("## 结论\n收入增长了 twelve percent。"));
  publish();
  show();
  auto* text = qobject_cast<AIBlockText*>(view->views().constLast());
  ASSERT_TRUE(text);
  EXPECT_FALSE(track()->isLive()) << "text after the steps ends the live run";
  EXPECT_EQ(text->content(), AIBlockText::Content::streaming);
  const qsizetype first = text->reveal().revealed();
  EXPECT_EQ(first, 6) << "a quarter of 27, at once";
  while (text->revealTick()) {
  }
  EXPECT_EQ(text->stableShown(), QStringLiteral("结论"));
  EXPECT_EQ(text->tailShown(), QStringLiteral("收入增长了 twelve percent。"));

  send(
      R"({"type":"confirm_action","handle_id":"h-1","message":"删除 3 个过期文件？","service":"fs","subcommand":"delete","ttl_seconds":120})");
  publish();
  show();
  auto* card = view->findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->secondsLeft(), 119) << "the publish came 33 ms after the request";
  card->confirm();
  card->confirm();
  ASSERT_TRUE(waitUntil([&] { return card->state() == ConfirmActionCard::CardState::succeeded; }));
  EXPECT_EQ(card->resultMessage(), QStringLiteral("已提交审批"));
  ASSERT_EQ(requestsTo(kConfirmPath).size(), 1) << "a second press finds the card loading";
  EXPECT_EQ(requestsTo(kConfirmPath)[0].json(),
            (QJsonObject{{"handle_id", "h-1"}, {"session_id", "s1"}}));

  const FileChangeData data = changedProject(QStringLiteral("p1"));
  EngineDriver::fileChangesListed(*engine, reply, data.handle, data.changes, false);
  show();
  auto* files = view->findChild<FileChangeCard*>();
  ASSERT_TRUE(files);
  files->undo();
  ASSERT_TRUE(waitUntil([&] { return files->state() == FileChangeCard::CardState::undone; }));
  EXPECT_FALSE(QFile::exists(data.handle.folderPath + QStringLiteral("/new.csv")));
  EXPECT_TRUE(QFile::exists(data.handle.folderPath + QStringLiteral("/old.pptx")));
  EXPECT_FALSE(QDir(data.handle.snapshotDir).exists());
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("已撤销回修改前")));
}

// The Markdown a streaming text's finished lines make, as a view of the text shows it.
struct ShownMarkdown {
  QList<MarkdownBlock::Kind> kinds;
  QString plain;
  QList<QColor> colours;
};

ShownMarkdown shownMarkdown(const AIBlockText& text, const char* name) {
  ShownMarkdown shown;
  auto* view = text.findChild<ChatMarkdownView*>(QString::fromLatin1(name));
  if (!view || view->isHidden() || !view->prepared().document) return shown;
  const MarkdownDocument& document = *view->prepared().document;
  for (const MarkdownBlock& block : document.blocks) shown.kinds << block.kind;
  shown.plain = document.plainText();
  for (const MarkdownParagraph& paragraph : document.paragraphs)
    if (!paragraph.text.trimmed().isEmpty()) shown.colours << paragraph.colour;
  return shown;
}

// A table and a fenced code block show as a table and a code block while the reply streams,
// not as pipes and fences until it ends.
TEST_F(ChatCardsStreamTest, ATableAndACodeBlockAreDrawnWhileTheyStream) {
  chunk(QStringLiteral("对比如下：\n| 项目 | 数值 |\n| --- | --- |\n| 门店 | 1.5 |\n"));
  publish();
  show();
  auto* text = qobject_cast<AIBlockText*>(view->views().constLast());
  ASSERT_TRUE(text);
  while (text->revealTick()) {
  }
  ASSERT_EQ(text->content(), AIBlockText::Content::streaming);
  ShownMarkdown shown = shownMarkdown(*text, "streaming-blocks");
  EXPECT_TRUE(shown.kinds.contains(MarkdownBlock::Kind::table)) << shown.plain.toStdString();
  EXPECT_FALSE(shown.plain.contains(u'|')) << shown.plain.toStdString();
  EXPECT_TRUE(shown.plain.contains(QStringLiteral("门店")));

  chunk(QStringLiteral("\n```python\nprint(1)\n"));
  publish();
  show();
  while (text->revealTick()) {
  }
  shown = shownMarkdown(*text, "streaming-blocks");
  EXPECT_TRUE(shown.kinds.contains(MarkdownBlock::Kind::table));
  EXPECT_TRUE(shown.kinds.contains(MarkdownBlock::Kind::code)) << shown.plain.toStdString();
  EXPECT_FALSE(shown.plain.contains(QStringLiteral("```"))) << shown.plain.toStdString();
  EXPECT_TRUE(shown.plain.contains(QStringLiteral("print(1)")));

  if (const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
      theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      view->setAutoFillBackground(true);
      QPalette palette = view->palette();
      palette.setColor(QPalette::Window, theme->currentTheme().surfaceBackground);
      view->setPalette(palette);
      view->resize(480, view->heightForWidth(480) > 0 ? view->heightForWidth(480)
                                                      : view->sizeHint().height());
      EXPECT_TRUE(view->grab().save(
          QDir(folder).filePath(dark ? "chat-streaming-table-and-code-dark.png"
                                     : "chat-streaming-table-and-code-light.png")));
    }
    theme->setThemeMode(ThemeMode::light);
  }
}

// Thinking text is drawn in the disclosure's grey, the answer after it in the text colour.
TEST_F(ChatCardsStreamTest, ThinkingTextIsDrawnInTheDisclosureGrey) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    freshTurn();
    theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    send(R"({"type":"thinking","content":"先看看**文件夹**\n再读表格"})");
    chunk(QStringLiteral("结论在这里。"));
    publish();
    view = std::make_unique<AssistantReplyView>(shown, *context);
    show();
    auto* thinking = view->findChild<ThinkingDisclosure*>();
    ASSERT_TRUE(thinking);
    auto* body = thinking->findChild<AIBlockText*>();
    ASSERT_TRUE(body);
    ASSERT_EQ(body->content(), AIBlockText::Content::finished);
    const QColor grey = SemanticColors::forDarkMode(dark).textSecondary;
    const ShownMarkdown thought = shownMarkdown(*body, "finished-text");
    ASSERT_FALSE(thought.colours.isEmpty());
    for (const QColor& colour : thought.colours)
      EXPECT_EQ(colour, grey) << thought.plain.toStdString();

    auto* answer = qobject_cast<AIBlockText*>(view->views().constLast());
    ASSERT_TRUE(answer);
    while (answer->revealTick()) {
    }
    EXPECT_NE(answer->parentWidget(), thinking);
    const ShownMarkdown said = shownMarkdown(*answer, "streaming-tail");
    for (const QColor& colour : said.colours) EXPECT_NE(colour, grey);
  }
}

TEST_F(ChatCardsStreamTest, ConfirmationCardOutcomes) {
  int made = 0;
  const auto card = [&](std::optional<qint64> ttl, qint64 receivedSecondsAgo) {
    ConfirmActionData action;
    action.handleId = QStringLiteral("h-%1").arg(fake.requests().size());
    action.message = QStringLiteral("继续吗？");
    action.service = QStringLiteral("  ");
    action.ttlSeconds = ttl;
    action.receivedAt = context->now().addSecs(-receivedSecondsAgo);
    return std::make_unique<ConfirmActionCard>(action, shown, *context,
                                               QStringLiteral("card-%1").arg(++made));
  };

  // Still open at the service: back to pending with the text above the buttons.
  fake.on(
      "POST", kConfirmPath,
      QList<FakeReply>{FakeReply::json(QJsonObject{{"ok", false}, {"error", "无权限"}}, 403),
                       FakeReply::json(QJsonObject{{"ok", false}, {"card_state", "resolved"}}, 409),
                       FakeReply::json(QJsonObject{{"ok", true}})});
  auto open = card(std::nullopt, 0);
  ConfirmActionData command;
  command.service = QStringLiteral("  ");
  EXPECT_FALSE(ConfirmActionCard::commandLine(command));
  command.subcommand = QStringLiteral("\tdelete ");
  EXPECT_EQ(ConfirmActionCard::commandLine(command), QStringLiteral("delete"));
  command.service = QStringLiteral("fs");
  EXPECT_EQ(ConfirmActionCard::commandLine(command), QStringLiteral("fs · delete"));
  open->confirm();
  ASSERT_TRUE(waitUntil([&] { return !open->resultMessage().isEmpty(); }));
  EXPECT_EQ(open->state(), ConfirmActionCard::CardState::pending);
  EXPECT_TRUE(open->shownTexts().contains(QStringLiteral("无权限")));
  open->confirm();
  ASSERT_TRUE(waitUntil([&] { return open->state() != ConfirmActionCard::CardState::loading; }));
  EXPECT_EQ(open->state(), ConfirmActionCard::CardState::failed);

  // A countdown turns orange at 30 seconds and the card expires without a message.
  auto timed = card(45, 14);
  EXPECT_EQ(timed->secondsLeft(), 31);
  clock.advanceMSecs(200);
  timed->tick(context->now());
  EXPECT_EQ(timed->secondsLeft(), 30);
  clock.advanceMSecs(31000);
  timed->tick(context->now());
  EXPECT_EQ(timed->state(), ConfirmActionCard::CardState::expired);
  EXPECT_TRUE(timed->shownTexts().contains(QStringLiteral("请重新向我发起该操作")));

  // Cancel within time rejects with the message's session; after the deadline only locally.
  const qsizetype before = fake.requests().size();
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}}));
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s9"));
  auto cancelled = card(60, 0);
  cancelled->cancel();
  EXPECT_EQ(cancelled->state(), ConfirmActionCard::CardState::cancelled);
  ASSERT_TRUE(waitUntil([&] { return fake.requests().size() == before + 1; }));
  EXPECT_EQ(
      fake.requests().constLast().json(),
      (QJsonObject{
          {"handle_id", "h-" + QString::number(before)}, {"session_id", "s1"}, {"reject", true}}));
  auto late = card(10, 11);
  late->cancel();
  EXPECT_EQ(late->state(), ConfirmActionCard::CardState::cancelled);
  drainMainQueue();
  EXPECT_EQ(fake.requests().size(), before + 1);
}

TEST_F(ChatCardsStreamTest, FileChangeCardRowsKeepAndRetry) {
  FileChangeData data = changedProject(QStringLiteral("p2"));
  for (int i = 0; i < 5; ++i)
    data.changes.append({QString::number(10 + i), QStringLiteral("docs/n%1.md").arg(i),
                         ProjectFileChange::Kind::modified});
  FileChangeCard card(data, *context, QStringLiteral("card"));
  EXPECT_TRUE(card.shownTexts().contains(QStringLiteral("…等 8 个文件")));
  EXPECT_TRUE(card.shownTexts().contains(QStringLiteral("docs/n0.md")));
  card.hoverRow(QStringLiteral("old.pptx"), true);
  card.hoverRow(QStringLiteral("new.csv"), true);
  card.hoverRow(QStringLiteral("old.pptx"), false);
  EXPECT_EQ(card.hoveredPath(), QStringLiteral("new.csv")) << "a late leave of another row";
  card.openRow(QStringLiteral("old.pptx"));
  card.openRow(QStringLiteral("new.csv"));
  EXPECT_EQ(previews, QStringList{data.handle.folderPath + QStringLiteral("/new.csv")});
  EXPECT_EQ(FileChangeCard::fileChangeIcon(QStringLiteral("a/B.XLSX")),
            QStringLiteral("tablecells"));
  EXPECT_EQ(FileChangeCard::fileChangeIcon(QStringLiteral("x.ppt")),
            QStringLiteral("rectangle.on.rectangle"));
  EXPECT_EQ(FileChangeCard::fileChangeIcon(QStringLiteral("Makefile")), QStringLiteral("doc"));

  // The docs/ files have no copies: the undo fails, keeps the snapshot and offers a retry.
  card.undo();
  ASSERT_TRUE(waitUntil([&] { return card.state() == FileChangeCard::CardState::failed; }));
  EXPECT_TRUE(QDir(data.handle.snapshotDir).exists());
  EXPECT_TRUE(card.offersUndo());
  EXPECT_TRUE(card.shownTexts().contains(QStringLiteral("重试")));

  FileChangeData kept = changedProject(QStringLiteral("p3"));
  FileChangeCard keepCard(kept, *context, QStringLiteral("keepCard"));
  keepCard.keep();
  keepCard.keep();
  EXPECT_EQ(keepCard.state(), FileChangeCard::CardState::kept);
  ASSERT_TRUE(waitUntil([&] { return !QDir(kept.handle.snapshotDir).exists(); }));
  EXPECT_TRUE(QFile::exists(kept.handle.folderPath + QStringLiteral("/new.csv")));

  FileChangeData listOnly = changedProject(QStringLiteral("p4"));
  listOnly.handle.cloned = false;
  FileChangeCard large(listOnly, *context, QStringLiteral("large"));
  EXPECT_FALSE(large.offersUndo());
  EXPECT_TRUE(large.shownTexts().contains(QStringLiteral("文件较大，未存快照，无法撤销")));
}

TEST_F(ChatCardsStreamTest, ScreenshotsOfEachCardState) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "VELTO_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  const auto save = [&](QWidget& widget, const QString& name) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, theme->currentTheme().surfaceBackground);
    widget.setPalette(palette);
    widget.resize(qMax(widget.sizeHint().width(), 380), widget.heightForWidth(380) > 0
                                                            ? widget.heightForWidth(380)
                                                            : widget.sizeHint().height());
    widget.ensurePolished();
    ASSERT_TRUE(widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
  };
  for (const bool dark : {false, true}) {
    theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    ConfirmActionData action{QStringLiteral("h"),
                             QStringLiteral("删除 3 个过期的报表文件？"),
                             QStringLiteral("fs"),
                             QStringLiteral("delete"),
                             {},
                             25,
                             true,
                             context->now()};
    ConfirmActionCard pending(action, shown, *context, QStringLiteral("pending") + look);
    save(pending, QStringLiteral("confirm-card-pending") + look);
    ConfirmActionCard succeeded(action, shown, *context, QStringLiteral("succeeded") + look);
    succeeded.applyResult(
        ConfirmOutcome{true, QStringLiteral("已删除 3 个文件"), ConfirmCardState::resolved, {}});
    save(succeeded, QStringLiteral("confirm-card-succeeded") + look);
    ConfirmActionCard failed(action, shown, *context, QStringLiteral("failed") + look);
    failed.applyResult(
        ConfirmOutcome{false, QStringLiteral("无权限"), ConfirmCardState::resolved, {}});
    save(failed, QStringLiteral("confirm-card-failed") + look);
    ConfirmActionCard retry(action, shown, *context, QStringLiteral("retry") + look);
    retry.applyResult(
        ConfirmOutcome{false, QStringLiteral("网络异常：连接超时"), ConfirmCardState::live, {}});
    save(retry, QStringLiteral("confirm-card-retry") + look);
    ConfirmActionCard expired(action, shown, *context, QStringLiteral("expired") + look);
    expired.tick(context->now().addSecs(60));
    save(expired, QStringLiteral("confirm-card-expired") + look);
    ConfirmActionCard cancelled(action, std::nullopt, *context, QStringLiteral("cancelled") + look);
    cancelled.cancel();
    save(cancelled, QStringLiteral("confirm-card-cancelled") + look);

    FileChangeData data = changedProject(QStringLiteral("shot") + look);
    FileChangeCard filesPending(data, *context, QStringLiteral("filesPending") + look);
    save(filesPending, QStringLiteral("file-change-card-pending") + look);
    FileChangeCard filesKept(data, *context, QStringLiteral("filesKept") + look);
    filesKept.keep();
    save(filesKept, QStringLiteral("file-change-card-kept") + look);
    FileChangeData broken = data;
    broken.changes.append({QStringLiteral("9"), QStringLiteral("docs/missing.md"),
                           ProjectFileChange::Kind::modified});
    FileChangeCard filesFailed(broken, *context, QStringLiteral("filesFailed") + look);
    filesFailed.undo();
    ASSERT_TRUE(
        waitUntil([&] { return filesFailed.state() == FileChangeCard::CardState::failed; }));
    save(filesFailed, QStringLiteral("file-change-card-failed") + look);
    FileChangeData again = changedProject(QStringLiteral("shot2") + look);
    FileChangeCard filesUndone(again, *context, QStringLiteral("filesUndone") + look);
    filesUndone.undo();
    ASSERT_TRUE(
        waitUntil([&] { return filesUndone.state() == FileChangeCard::CardState::undone; }));
    save(filesUndone, QStringLiteral("file-change-card-undone") + look);
    FileChangeData large = data;
    large.handle.cloned = false;
    FileChangeCard filesLarge(large, *context, QStringLiteral("filesLarge") + look);
    save(filesLarge, QStringLiteral("file-change-card-no-snapshot") + look);

    // The activity track live (with the batch stop), finished, and opened with a tool row.
    ThinkingStep read;
    read.type = ThinkingStepType::toolCall;
    read.toolName = QStringLiteral("read_file");
    read.toolInput = QJsonObject{{"path", "/data/q3/收入明细表.xlsx"}};
    read.toolResult = QStringLiteral("[1,2,3]");
    read.status = StepStatus::completed;
    read.durationSeconds = 1.4;
    ThinkingStep batch;
    batch.type = ThinkingStepType::toolCall;
    batch.toolName = QStringLiteral("batch_skill");
    batch.toolInput = QJsonObject{{"folder", "/data/q3"}};
    batch.etaSeconds = 150;
    const QList<ContentBlock> live = {
        ContentBlock::makeThinking(QStringLiteral("先看看文件夹里有什么")),
        ContentBlock::makeTool(read), ContentBlock::makeTool(batch)};
    ActivityTrackView liveTrack(live, true, false, context->now().addSecs(-18), shown, *context);
    save(liveTrack, QStringLiteral("activity-track-live") + look);
    ActivityTrackView stopped(live, true, false, context->now().addSecs(-18), std::nullopt,
                              *context);
    stopped.batchStopButton()->stop();
    save(stopped, QStringLiteral("activity-track-batch-stop-done") + look);
    QList<ContentBlock> finished = live;
    finished[2].toolStep->status = StepStatus::failed;
    finished[2].toolStep->durationSeconds = 75;
    ActivityTrackView done(finished, false, false, std::nullopt, shown, *context);
    save(done, QStringLiteral("activity-track-finished") + look);
    done.toggleExpanded();
    qobject_cast<InlineToolStepRow*>(done.expandedRow(finished[1].id))->toggleExpanded();
    qobject_cast<InlineToolStepRow*>(done.expandedRow(finished[1].id))->toggleRaw();
    QCoreApplication::processEvents();
    save(done, QStringLiteral("activity-track-expanded") + look);
  }
}

// A card from the service's history that the book does not know is drawn settled, saying this
// computer holds no record of it, unless it stands on the session's newest reply within its time
// limit; its time running out on this reading writes nothing to the book.
TEST_F(ChatCardsStreamTest, AHistoryCardTheBookDoesNotKnowIsNotOfferedAsLive) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const auto rowsAged = [](const QDateTime& answered, std::optional<int> ttl, bool dated) {
    QJsonObject card{{"type", "confirm_action"}, {"handle_id", "send-old"}, {"message", "发送？"}};
    if (ttl) card.insert("ttl_seconds", *ttl);
    QJsonObject row{
        {"msg_id", "srv-5"},
        {"role", "assistant"},
        {"content", "请确认"},
        {"thinking_steps", QJsonArray{QJsonObject{{"type", "text"}, {"content", "请确认"}}, card}}};
    if (dated) row.insert("created_at", answered.toString(Qt::ISODate));
    return QJsonArray{row};
  };
  const struct {
    const char* name;
    qint64 ageSeconds;
    std::optional<int> ttl;
    bool newest;
    bool live;
    bool dated = true;
  } cases[] = {
      {"13 hours old with a time limit", 13 * 3600, 60, true, false},
      {"13 hours old without one", 13 * 3600, std::nullopt, true, false},
      {"fresh, within its limit, on the newest reply", 10, 60, true, true},
      {"fresh, within its limit, on an older reply", 10, 60, false, false},
      {"fresh without a limit", 10, std::nullopt, true, false},
      // Nothing says when it was asked: it may have been answered long ago, anywhere.
      {"a row with no time, a limit, on the newest reply", 10, 60, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page =
        HistoryParse::page(rowsAged(now.addSecs(-c.ageSeconds), c.ttl, c.dated), now, shown);
    ASSERT_EQ(page.messages.size(), 1);
    ChatRowContext rowContext = *context;
    rowContext.cardOutcomes = cardOutcomes;
    AssistantReplyView view(shown, rowContext);
    view.setMessage(page.messages.constFirst(), c.newest);
    auto* card = view.findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->confirmEnabled(), c.live);
    EXPECT_EQ(card->state(), c.live ? ConfirmActionCard::CardState::pending
                                    : ConfirmActionCard::CardState::unrecorded);
    EXPECT_EQ(card->shownTexts().contains(kUnrecordedText), !c.live);
    EXPECT_EQ(MessageActionRules::awaitsConfirmation(page.messages.constFirst(), cardOutcomes.get(),
                                                     c.newest, now),
              c.live);
    // Its limit runs out while it is shown: settled, and still nothing in the book.
    for (int seconds : {1, 2, 61, 62}) card->tick(now.addSecs(seconds));
    EXPECT_EQ(card->state(), ConfirmActionCard::CardState::unrecorded);
    EXPECT_FALSE(card->confirmEnabled());
    const ContentBlock& block = page.messages.constFirst().contentBlocks.constLast();
    EXPECT_EQ(cardOutcomes->confirm(CardOutcomes::keyOf(block)), CardOutcomes::Confirm{})
        << "nothing written from a reading of the history";
  }
  EXPECT_TRUE(QDir(CardOutcomes::folderIn(supportFolder())).entryList(QDir::Files).isEmpty())
      << "no book was written";
}

}  // namespace

// A card is the action it asks for: a service that gives a confirmed card's handle to another
// action has that card read undecided, live or not as its own time says, on whatever page
// either stands; the same action read on two pages, or streamed and then read from the history,
// keeps its one decision.
TEST_F(ChatCardsStreamTest, ADecisionBelongsToTheActionItsCardAskedFor) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const QJsonObject mail{{"service", "mail"},
                         {"subcommand", "send"},
                         {"params", QJsonObject{{"to", "wang@example.com"}, {"count", 1}}}};
  // The same operation written in another order.
  const QJsonObject mailAgain{{"params", QJsonObject{{"count", 1}, {"to", "wang@example.com"}}},
                              {"subcommand", "send"},
                              {"service", "mail"}};
  const QJsonObject wipe{{"service", "drive"},
                         {"subcommand", "delete"},
                         {"params", QJsonObject{{"path", "/"}, {"count", 1}}}};
  // One page of the session: one answer under the reused handle, answered `age` ago.
  const auto pageWith = [&](const char* msgId, const QJsonObject& operation, qint64 age) {
    const QJsonArray rows{QJsonObject{
        {"msg_id", msgId},
        {"role", "assistant"},
        {"content", "请确认"},
        {"created_at", now.addSecs(-age).toString(Qt::ISODate)},
        {"thinking_steps", QJsonArray{QJsonObject{{"type", "text"}, {"content", "请确认"}},
                                      QJsonObject{{"type", "confirm_action"},
                                                  {"handle_id", "h-reused"},
                                                  {"message", "确认这一步？"},
                                                  {"ttl_seconds", 300},
                                                  {"operation", operation}}}}}};
    const HistoryPage page = HistoryParse::page(rows, now, shown);
    EXPECT_EQ(page.messages.size(), 1);
    return page.messages.value(0);
  };
  const auto cardOf = [](const ChatMessage& message) { return message.contentBlocks.constLast(); };
  const auto drawn = [&](const ChatMessage& message) {
    ChatRowContext rowContext = *context;
    rowContext.cardOutcomes = cardOutcomes;
    auto reply = std::make_unique<AssistantReplyView>(shown, rowContext);
    reply->setMessage(message, true);
    auto* card = reply->findChild<ConfirmActionCard*>();
    EXPECT_TRUE(card);
    return std::pair(card ? card->state() : ConfirmActionCard::CardState::pending,
                     card && card->confirmEnabled());
  };
  using CardState = ConfirmActionCard::CardState;
  const struct {
    const char* name;
    QJsonObject newer;
    qint64 newerAge;
    CardState state;
    bool live;
  } cases[] = {
      {"another action, just asked", wipe, 10, CardState::pending, true},
      {"another action, past its time", wipe, 13 * 3600, CardState::unrecorded, false},
      {"the same action on the newer page", mailAgain, 10, CardState::succeeded, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The older page, its card confirmed; the newer page, the session's newest reply.
    const ChatMessage older = pageWith("srv-2", mail, 20 * 3600);
    cardOutcomes->setConfirm(CardOutcomes::keyOf(cardOf(older)),
                             {.state = CardState::succeeded, .message = "邮件已发送给王经理"});
    const ChatMessage newer = pageWith("srv-40", c.newer, c.newerAge);
    const auto [state, live] = drawn(newer);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(live, c.live);
    EXPECT_EQ(drawn(older).first, CardState::succeeded) << "the confirmed card stays so";
  }

  // Streamed here and confirmed, then read back from the history: one card, one decision; the
  // handle's next action in the same reply is a card of its own.
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"data", "已发送"}}));
  QJsonObject streamedEvent{{"type", "confirm_action"},
                            {"handle_id", "h-stream"},
                            {"message", "发送邮件？"},
                            {"ttl_seconds", 300},
                            {"operation", mail}};
  send(QJsonDocument(streamedEvent).toJson(QJsonDocument::Compact).constData());
  send(R"({"type":"done","msg_id":"srv-9"})");
  publish();
  {
    ChatRowContext rowContext = *context;
    rowContext.cardOutcomes = cardOutcomes;
    AssistantReplyView streamed(shown, rowContext);
    streamed.setMessage(shownMessage());
    auto* card = streamed.findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card);
    card->confirm();
    ASSERT_TRUE(waitUntil([&] { return card->state() == CardState::succeeded; }));
  }
  QJsonObject historyCopy = streamedEvent;
  historyCopy.insert("operation", mailAgain);
  QJsonObject nextAction = streamedEvent;
  nextAction.insert("operation", wipe);
  const QJsonArray rows{QJsonObject{
      {"msg_id", "srv-9"},
      {"role", "assistant"},
      {"content", "请确认"},
      {"created_at", now.toString(Qt::ISODate)},
      {"thinking_steps",
       QJsonArray{QJsonObject{{"type", "text"}, {"content", "请确认"}}, historyCopy, nextAction}}}};
  const HistoryPage page = HistoryParse::page(rows, now, shown);
  ASSERT_EQ(page.messages.size(), 1);
  QList<CardState> states;
  for (const ContentBlock& block : page.messages.constFirst().contentBlocks)
    if (block.confirmAction) states.append(cardOutcomes->shown(block, true, now).state);
  EXPECT_EQ(states, (QList<CardState>{CardState::succeeded, CardState::pending}));
}

// A card that cannot be answered here says how to go on, and once its reply is the newest again
// within its time its countdown runs again.
TEST_F(ChatCardsStreamTest, ACardThatCannotBeAnsweredSaysHowToGoOnAndWaitsAgainWhenNewest) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const QJsonArray rows{QJsonObject{
      {"msg_id", "srv-5"},
      {"role", "assistant"},
      {"content", "请确认"},
      {"created_at", now.addSecs(-10).toString(Qt::ISODate)},
      {"thinking_steps", QJsonArray{QJsonObject{{"type", "text"}, {"content", "请确认"}},
                                    QJsonObject{{"type", "confirm_action"},
                                                {"handle_id", "send-5"},
                                                {"message", "发送？"},
                                                {"ttl_seconds", 60}}}}}};
  const HistoryPage page = HistoryParse::page(rows, now, shown);
  ASSERT_EQ(page.messages.size(), 1);
  ChatRowContext rowContext = *context;
  rowContext.cardOutcomes = cardOutcomes;
  AssistantReplyView reply(shown, rowContext);
  reply.setMessage(page.messages.constFirst(), false);
  auto* card = reply.findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  auto* ticker = card->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(ticker);
  EXPECT_EQ(card->state(), ConfirmActionCard::CardState::unrecorded);
  EXPECT_TRUE(card->shownTexts().contains(kUnrecordedText));
  EXPECT_FALSE(ticker->isActive()) << "nothing to count while it cannot be answered";
  // Its reply is the newest again (the answers after it were taken away).
  reply.setMessage(page.messages.constFirst(), true);
  card = reply.findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  ticker = card->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(card->state(), ConfirmActionCard::CardState::pending);
  EXPECT_TRUE(card->confirmEnabled());
  EXPECT_FALSE(card->shownTexts().contains(kUnrecordedText));
  EXPECT_TRUE(card->findChild<QLabel*>(QStringLiteral("countdown")));
  EXPECT_TRUE(ticker && ticker->isActive()) << "its countdown runs";
}

// The chat column is built anew when the window's panes change, a session's history gives the
// reply the service's id while it keeps the reply's cards, and the app starts again over the
// same caches: through all of it a confirmed card stays confirmed and the service hears one
// answer for it.
TEST_F(ChatCardsStreamTest, AResolvedCardStaysResolvedThroughRebuildsSwitchesAndRelaunches) {
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送"}}));
  send(R"({"type":"confirm_action","handle_id":"demo-con","message":"发送邮件？"})");
  publish();
  const auto column = [&](WebSocketChatService& chat) {
    auto built = std::make_unique<ChatRowContext>(*context);
    built->engine = &chat;
    built->cardOutcomes = cardOutcomes;
    return built;
  };
  const auto cardIn = [&](const ChatRowContext& rowContext, const ChatMessage& message) {
    auto reply = std::make_unique<AssistantReplyView>(shown, rowContext);
    reply->setMessage(message);
    return reply;
  };
  auto first = column(*engine);
  auto firstView = cardIn(*first, shownMessage());
  auto* card = firstView->findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  card->confirm();
  ASSERT_TRUE(waitUntil([&] { return card->state() == ConfirmActionCard::CardState::succeeded; }));

  // The history's row of the reply takes the shown copy's blocks under the service's id.
  const ChatMessage original = shownMessage();
  ChatMessage reloaded = original;
  reloaded.id = QStringLiteral("server-7");
  struct Case {
    const char* name;
    bool relaunch;
  };
  for (const Case& c : {Case{"a rebuilt column", false}, Case{"the next launch", true}}) {
    SCOPED_TRACE(c.name);
    if (c.relaunch) engine = makeEngine();
    auto rebuilt = column(*engine);
    for (const ChatMessage& message : {original, reloaded}) {
      auto view = cardIn(*rebuilt, message);
      auto* again = view->findChild<ConfirmActionCard*>();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->state(), ConfirmActionCard::CardState::succeeded);
      EXPECT_FALSE(again->confirmEnabled());
      EXPECT_TRUE(again->shownTexts().contains(QStringLiteral("邮件已发送")));
      again->confirm();
      if (c.relaunch && message.id == reloaded.id)
        saveReplyShots(*view, *theme, QStringLiteral("confirm-card-kept-after-relaunch"));
    }
    // A caller that names the card gets its recorded outcome.
    Completion<ConfirmOutcome> direct;
    engine->confirmAction(QStringLiteral("demo-con"), shown, false, direct.receiver(),
                          CardOutcomes::keyOf(original.contentBlocks.constLast()));
    ASSERT_TRUE(direct.wait());
    EXPECT_TRUE(direct.value()->ok);
    EXPECT_EQ(direct.value()->cardState, ConfirmCardState::resolved);
  }
  drainMainQueue();
  EXPECT_EQ(requestsTo(kConfirmPath).size(), 1);
}

// A confirmed card outlives what a sign-out and a team switch empty: the session caches go,
// the service's history gives the reply back with its card under the service's id, and that
// card reads "已执行" for the account that confirmed it, in the same launch and the next. Another
// account, or the same one in another team, reads no outcome of it and is offered no live 确认;
// nothing of the book is left among the caches.
TEST_F(ChatCardsStreamTest, AConfirmedCardReadsDoneForItsAccountAfterSignOutSwitchAndRelaunch) {
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送"}}));
  chunk(QStringLiteral("邮件草稿已经写好，发送前请确认："));
  send(R"({"type":"confirm_action","handle_id":"send-7f","message":"发送邮件？"})");
  send(R"({"type":"done","msg_id":"srv-9"})");
  publish();
  {
    auto rowContext = std::make_unique<ChatRowContext>(*context);
    rowContext->engine = engine.get();
    rowContext->cardOutcomes = cardOutcomes;
    AssistantReplyView streamed(shown, *rowContext);
    streamed.setMessage(shownMessage());
    auto* card = streamed.findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card);
    card->confirm();
    ASSERT_TRUE(
        waitUntil([&] { return card->state() == ConfirmActionCard::CardState::succeeded; }));
  }
  // The service's row of the reply, its card where it streamed.
  const QJsonArray rows{QJsonObject{
      {"msg_id", "srv-9"},
      {"role", "assistant"},
      {"content", "邮件草稿已经写好，发送前请确认："},
      {"created_at", "2026-12-29T08:00:05Z"},
      {"thinking_steps",
       QJsonArray{
           QJsonObject{{"type", "text"}, {"content", "邮件草稿已经写好，发送前请确认："}},
           QJsonObject{
               {"type", "confirm_action"}, {"handle_id", "send-7f"}, {"message", "发送邮件？"}}}}}};
  const auto historyCard = [&](const char* who) {
    SCOPED_TRACE(who);
    const HistoryPage page = HistoryParse::page(rows, QDateTime::currentDateTimeUtc(), shown);
    EXPECT_EQ(page.messages.size(), 1);
    auto rowContext = std::make_unique<ChatRowContext>(*context);
    rowContext->engine = engine.get();
    rowContext->cardOutcomes = cardOutcomes;
    auto view = std::make_unique<AssistantReplyView>(shown, *rowContext);
    if (!page.messages.isEmpty()) view->setMessage(page.messages.constFirst());
    return std::pair(std::move(rowContext), std::move(view));
  };
  const auto readsDone = [&](const char* who) {
    auto [rowContext, view] = historyCard(who);
    auto* card = view->findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card) << who << ": the history brings the card back";
    EXPECT_EQ(card->state(), ConfirmActionCard::CardState::succeeded) << who;
    EXPECT_FALSE(card->confirmEnabled()) << who;
    EXPECT_TRUE(card->shownTexts().contains(QStringLiteral("已执行"))) << who;
    saveReplyShots(*view, *theme, QStringLiteral("confirm-card-after-sign-out-and-switch"));
  };
  // Where the book holds no decision, the history's card vouches for nothing: no live 确认.
  const auto offersNoLiveConfirm = [&](const char* who) {
    auto [rowContext, view] = historyCard(who);
    auto* card = view->findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card) << who;
    EXPECT_EQ(card->state(), ConfirmActionCard::CardState::unrecorded) << who;
    EXPECT_FALSE(card->confirmEnabled()) << who;
    const QList<QWidget*> buttons = card->findChildren<QWidget*>(QStringLiteral("confirm"));
    EXPECT_TRUE(std::none_of(buttons.cbegin(), buttons.cend(), [card](QWidget* button) {
      return button->isVisibleTo(card);
    })) << who;
    EXPECT_TRUE(card->shownTexts().contains(kUnrecordedText)) << who;
  };
  const auto resetAs = [&](std::optional<QString> unionId, std::optional<QString> team) {
    config->setUserUnionId(std::move(unionId));
    config->setTenantCode(std::move(team));
    EngineDriver::reset(*engine);
    drainMainQueue();
  };

  resetAs(std::nullopt, std::nullopt);  // signed out
  EXPECT_TRUE(QDir(EngineDriver::messagesFolder(*engine)).isEmpty());
  resetAs(QStringLiteral("ou-1"), QStringLiteral("team-a"));  // the same account back
  readsDone("signed in again");
  resetAs(QStringLiteral("ou-1"), QStringLiteral("team-b"));
  offersNoLiveConfirm("the same account in another team");
  resetAs(QStringLiteral("ou-1"), QStringLiteral("team-a"));
  readsDone("switched back");
  engine = makeEngine();
  readsDone("the next launch");
  config->setUserUnionId(QStringLiteral("ou-2"));
  offersNoLiveConfirm("another account in the same team");
  drainMainQueue();
  EXPECT_EQ(requestsTo(kConfirmPath).size(), 1);
}

// A service that gives two cards one handle, in two conversations and over a relaunch: each
// card waits for its own press, and each press is one request. What an earlier build recorded
// under the handle alone settles no card.
TEST_F(ChatCardsStreamTest, TwoCardsWithOneHandleInTwoConversationsEachWaitForTheirOwnPress) {
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送"}}));
  const QString book =
      EngineDriver::messagesFolder(*engine) + QStringLiteral("/card-outcomes.json");
  engine.reset();
  {
    QDir().mkpath(QFileInfo(book).absolutePath());
    QFile earlier(book);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(R"({"confirms":{"confirm\ndemo-con":{"state":2,"message":"邮件已发送"}}})");
  }
  freshTurn();
  const char* card = R"({"type":"confirm_action","handle_id":"demo-con","message":"发送邮件？"})";
  const auto cardOf = [&](const QString& sessionId, const QString& msgId) {
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    if (sessionId != shown) {
      EngineDriver::shown(*engine).setMessages({userMessage(), placeholder(msgId)});
      registerStream(sessionId, msgId);
    }
    send(card, msgId, sessionId);
    publish();
    auto rowContext = std::make_unique<ChatRowContext>(*context);
    rowContext->engine = engine.get();
    rowContext->cardOutcomes = cardOutcomes;
    auto view = std::make_unique<AssistantReplyView>(sessionId, *rowContext);
    view->setMessage(shownMessage(msgId));
    return std::pair(std::move(rowContext), std::move(view));
  };
  const auto press = [&](AssistantReplyView& view, qsizetype requests) {
    auto* shownCard = view.findChild<ConfirmActionCard*>();
    ASSERT_TRUE(shownCard);
    EXPECT_EQ(shownCard->state(), ConfirmActionCard::CardState::pending);
    EXPECT_TRUE(shownCard->confirmEnabled());
    shownCard->confirm();
    ASSERT_TRUE(
        waitUntil([&] { return shownCard->state() == ConfirmActionCard::CardState::succeeded; }));
    drainMainQueue();
    EXPECT_EQ(requestsTo(kConfirmPath).size(), requests);
  };
  auto [firstContext, firstView] = cardOf(shown, reply);
  press(*firstView, 1);
  auto [secondContext, secondView] = cardOf(QStringLiteral("s2"), QStringLiteral("m2"));
  press(*secondView, 2);

  // The next launch: a third conversation's card with the handle again still waits.
  firstView.reset();
  secondView.reset();
  firstContext.reset();
  secondContext.reset();
  engine = makeEngine();
  auto [thirdContext, thirdView] = cardOf(QStringLiteral("s3"), QStringLiteral("m3"));
  press(*thirdView, 3);
  EXPECT_EQ(requestsTo(kConfirmPath).constLast().json().value("session_id"), "s3");
}

// A reply as the user left it comes back from the session cache after a relaunch: its steps with
// their gists, its confirmed card with the outcome, its file-change card with 撤销 and 保留 while
// the snapshot is there, and its "已完成 · 用时" line.
TEST_F(ChatCardsStreamTest, ARelaunchShowsTheReplyWithItsCardsOutcomesAndStatusLine) {
  fake.on("POST", kConfirmPath,
          FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送给王经理"}}));
  send(R"({"type":"thinking","content":"先看看收件人"})");
  send(
      R"({"type":"tool_call","tool_id":"t1","tool_name":"read_file","tool_input":{"path":"/data/名单.xlsx"}})");
  send(
      R"({"type":"tool_result","tool_use_id":"t1","content":"ok","display_summary":"读到 3 位收件人"})");
  send(R"({"type":"confirm_action","handle_id":"demo-con","message":"发送邮件？"})");
  chunk(QStringLiteral("已备好邮件。"));
  clock.advanceMSecs(3000);
  send(R"({"type":"done","msg_id":"srv-1"})");
  publish();
  const FileChangeData change = changedProject(QStringLiteral("p5"));
  EngineDriver::fileChangesListed(*engine, reply, change.handle, change.changes, false);

  const auto column = [&] {
    auto built = std::make_unique<ChatRowContext>(*context);
    built->engine = engine.get();
    built->cardOutcomes = cardOutcomes;
    return built;
  };
  const auto drawn = [&](const ChatRowContext& rowContext) {
    auto replyView = std::make_unique<AssistantReplyView>(shown, rowContext);
    replyView->setMessage(shownMessage());
    return replyView;
  };
  {
    auto rowContext = column();
    auto replyView = drawn(*rowContext);
    auto* card = replyView->findChild<ConfirmActionCard*>();
    ASSERT_TRUE(card);
    card->confirm();
    ASSERT_TRUE(
        waitUntil([&] { return card->state() == ConfirmActionCard::CardState::succeeded; }));
  }
  const ChatMessage before = shownMessage();
  ASSERT_EQ(before.contentBlocks.size(), 5);
  ASSERT_FALSE(before.isStreaming);
  engine->saveCache(shown);
  ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));

  engine = makeEngine();
  EngineDriver::shown(*engine).setCurrentSessionId(shown);
  engine->restoreCache(shown);
  ASSERT_TRUE(waitUntil([&] { return !engine->messages().isEmpty(); }));
  const ChatMessage after = shownMessage();
  EXPECT_EQ(after.contentBlocks, before.contentBlocks);
  EXPECT_EQ(after.contentBlocks.at(1).toolStep->displaySummary, QStringLiteral("读到 3 位收件人"));
  EXPECT_EQ(after.elapsedSeconds, before.elapsedSeconds);
  EXPECT_EQ(MessageActionRules::statusText(after, QStringLiteral("09:30"), false),
            QStringLiteral("已完成 · 用时 3s · 09:30"));

  auto rowContext = column();
  auto replyView = drawn(*rowContext);
  auto* card = replyView->findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->state(), ConfirmActionCard::CardState::succeeded);
  EXPECT_TRUE(card->shownTexts().contains(QStringLiteral("邮件已发送给王经理")));
  auto* files = replyView->findChild<FileChangeCard*>();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->offersUndo());
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("撤销")));
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("保留")));

  // Once the snapshot is gone the card no longer offers to put the files back.
  ASSERT_TRUE(QDir(change.handle.snapshotDir).removeRecursively());
  auto again = drawn(*rowContext);
  files = again->findChild<FileChangeCard*>();
  ASSERT_TRUE(files);
  EXPECT_FALSE(files->offersUndo());
  EXPECT_FALSE(files->shownTexts().contains(QStringLiteral("撤销")));
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("快照已清理，无法撤销")));
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("保留")));
}

// Two confirms of one handle while the first is under way share its one request.
TEST_F(ChatCardsStreamTest, ConfirmsOfOneHandleUnderWayShareOneRequest) {
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}}));
  Completion<ConfirmOutcome> one;
  Completion<ConfirmOutcome> two;
  engine->confirmAction(QStringLiteral("h-7"), shown, false, one.receiver());
  engine->confirmAction(QStringLiteral("h-7"), shown, false, two.receiver());
  ASSERT_TRUE(one.wait());
  ASSERT_TRUE(two.wait());
  EXPECT_EQ(one.value(), two.value());
  EXPECT_EQ(requestsTo(kConfirmPath).size(), 1);
}
