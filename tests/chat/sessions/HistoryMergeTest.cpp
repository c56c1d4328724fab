#include "chat/sessions/HistoryMerge.h"

#include <gtest/gtest.h>

namespace {

const QString kSession = QStringLiteral("sess-aaaa-1111");

ChatMessage user(const QString& id, const QString& text = {}) {
  return ChatMessage::make(id, ChatMessage::Role::user, text.isEmpty() ? "q-" + id : text, false);
}

ChatMessage answer(const QString& id, const QString& text = {}) {
  ChatMessage message =
      ChatMessage::make(id, ChatMessage::Role::assistant, text.isEmpty() ? "a-" + id : text, false);
  message.serverMsgId = id;
  return message;
}

// `count` messages "<prefix>0", "<prefix>1", ... alternating question and answer.
QList<ChatMessage> conversation(const QString& prefix, int count) {
  QList<ChatMessage> messages;
  for (int i = 0; i < count; ++i)
    messages << (i % 2 == 0 ? user(prefix + QString::number(i))
                            : answer(prefix + QString::number(i)));
  return messages;
}

QStringList ids(const QList<ChatMessage>& messages) {
  QStringList result;
  for (const ChatMessage& message : messages) result << message.id;
  return result;
}

QStringList traceOf(const HistoryMergeResult& result) {
  QStringList lines;
  for (const HistoryTraceLine& line : result.trace) lines << line.tag + ": " + line.message;
  return lines;
}

HistoryMergeInput shownChat(const QList<ChatMessage>& messages, bool hasMore = true) {
  return {kSession, messages, {}, hasMore};
}

HistoryPage pageOf(const QList<ChatMessage>& messages, qint64 total = 0, qsizetype rows = -1) {
  HistoryPage page;
  page.messages = messages;
  page.rowCount = rows < 0 ? messages.size() : rows;
  page.totalCount = total;
  return page;
}

TEST(HistoryMerge, APageOfASessionNoLongerShownChangesOnlyTheLoadingFlags) {
  HistoryPage page = pageOf(conversation("m", 2));
  page.downloads = {{"m0", "https://oss.test/a.pdf", "application/pdf"}};
  for (const std::optional<QString>& current :
       {std::optional<QString>("other-session-b"), std::optional<QString>()}) {
    const HistoryMergeInput chat{current, conversation("b", 3), {}, true};
    const HistoryMergeResult result =
        HistoryMerge::merge(chat, kSession, page, MessageFetchMode::firstPage, 1);
    EXPECT_FALSE(result.messages);
    EXPECT_EQ(result.isLoadingMessages, false);
    EXPECT_EQ(result.isLoadingMore, false);
    EXPECT_FALSE(result.hasMoreMessages || result.currentMessagePage || result.clearsInterruption);
    EXPECT_FALSE(result.startsDownloads);
    EXPECT_EQ(
        traceOf(result),
        QStringList("MsgTrace: fetch→guard-reject sid=sess-aaa curSid=" +
                    (current ? QStringLiteral("other-se") : QStringLiteral("nil")) + " parsed=2"));
  }
}

TEST(HistoryMerge, AFirstPageReplacesAListNoLongerThanItself) {
  const struct {
    const char* name;
    int shown;
    qint64 total;
    qsizetype rows;
    bool hasMore;
  } cases[] = {
      {"an empty chat, more on the server", 0, 31, 30, true},
      {"an empty chat, all of it", 0, 30, 30, false},
      // Without a total a full page may have older ones behind it, as a full older page has.
      {"a shorter list, no total, a full page", 12, 0, 30, true},
      {"an empty chat, no total, a short page", 0, 0, 29, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page = pageOf(conversation("p", 30), c.total, c.rows);
    const HistoryMergeResult result = HistoryMerge::merge(
        shownChat(conversation("s", c.shown)), kSession, page, MessageFetchMode::firstPage, 1);
    ASSERT_TRUE(result.messages);
    EXPECT_EQ(ids(*result.messages), ids(page.messages));
    EXPECT_EQ(result.currentMessagePage, 1);
    EXPECT_EQ(result.isLoadingMessages, false);
    EXPECT_EQ(result.hasMoreMessages, c.hasMore);
    EXPECT_FALSE(result.isLoadingMore);
    EXPECT_TRUE(result.clearsInterruption);
    EXPECT_EQ(traceOf(result),
              QStringList(
                  {QStringLiteral("MsgTrace: fetch→replace sid=sess-aaa prevCount=%1 newCount=30")
                       .arg(c.shown),
                   QStringLiteral("ConvService: loadCloud: applied 30 msgs (total=%1) sid=sess-aaa")
                       .arg(c.total)}));
  }
}

TEST(HistoryMerge, AFirstPageNeverShortensALongerShownList) {
  const struct {
    qint64 total;
    qsizetype rows;
    bool hasMore;
  } cases[] = {{100, 30, true}, {45, 30, false}, {0, 30, true}, {0, 29, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << ", rows " << c.rows);
    const HistoryMergeResult result = HistoryMerge::merge(
        shownChat(conversation("s", 45), false), kSession,
        pageOf(conversation("p", 30), c.total, c.rows), MessageFetchMode::firstPage, 1);
    EXPECT_FALSE(result.messages) << "the shown list stays as it is";
    EXPECT_EQ(result.isLoadingMessages, false);
    EXPECT_EQ(result.hasMoreMessages, c.hasMore);
    EXPECT_FALSE(result.currentMessagePage);
    EXPECT_EQ(
        traceOf(result),
        QStringList(
            QStringLiteral("MsgTrace: fetch→skip-cache-bigger sid=sess-aaa parsed=30 curCount=45 "
                           "total=%1 hasMore=%2")
                .arg(c.total)
                .arg(c.hasMore ? "true" : "false")));
  }
}

// The service's rows hold only a reply's text; the copy on screen was drawn while the reply
// came in, with its steps, cards and status line. The page takes the place of the list and each
// reply keeps what the screen showed of it.
TEST(HistoryMerge, AFirstPageKeepsTheBlocksItsRowsLack) {
  ChatMessage rich = answer("m1", "已发送");
  rich.contentBlocks = {ContentBlock::makeThinking("先查联系人"),
                        ContentBlock::makeConfirmAction({.handleId = "demo-con"}),
                        ContentBlock::makeText("已发送")};
  rich.thinkingSteps = {ThinkingStep{}};
  rich.elapsedSeconds = 4;
  const QList<ChatMessage> shown = {user("m0", "发送"), rich};
  const QList<ChatMessage> page = {user("m0", "发送"), answer("m1", "已发送"), user("m2", "再来")};
  const HistoryMergeResult result =
      HistoryMerge::merge(shownChat(shown), kSession, pageOf(page), MessageFetchMode::firstPage, 1);
  ASSERT_TRUE(result.messages);
  EXPECT_EQ(ids(*result.messages), (QStringList{"m0", "m1", "m2"}));
  const ChatMessage& kept = result.messages->at(1);
  EXPECT_EQ(kept.contentBlocks, rich.contentBlocks);
  EXPECT_EQ(kept.thinkingSteps.size(), 1);
  EXPECT_EQ(kept.elapsedSeconds, 4);
  EXPECT_TRUE(
      traceOf(result).contains("MsgTrace: fetch→kept-local-blocks sid=sess-aaa messages=1"));

  // A row that carries more than the shown copy stands as the service sent it.
  ChatMessage richer = answer("m1", "已发送");
  richer.contentBlocks = rich.contentBlocks + QList{ContentBlock::makeThinking("又想了想")};
  const HistoryMergeResult served =
      HistoryMerge::merge(shownChat(shown), kSession, pageOf({user("m0", "发送"), richer}),
                          MessageFetchMode::firstPage, 1);
  ASSERT_TRUE(served.messages);
  EXPECT_EQ(served.messages->at(1).contentBlocks, richer.contentBlocks);
}

// An empty history from the service beats a list that only the caches put on screen; a list
// that grew since (a turn of this run) stays.
TEST(HistoryMerge, AnEmptyHistoryDropsWhatOnlyTheCachesShowed) {
  const QList<ChatMessage> cached = conversation("old", 8);
  HistoryMergeInput chat = shownChat(cached, false);
  chat.restoredFromCache = cached;
  const HistoryMergeResult result =
      HistoryMerge::merge(chat, kSession, pageOf({}), MessageFetchMode::firstPage, 1);
  ASSERT_TRUE(result.messages);
  EXPECT_TRUE(result.messages->isEmpty());
  EXPECT_TRUE(
      traceOf(result).contains("MsgTrace: fetch→drop-stale-cache sid=sess-aaa cached=8 parsed=0"));

  const struct {
    const char* name;
    QList<ChatMessage> shown;
    HistoryPage page;
  } kept[] = {
      {"a turn of this run", cached + QList{user("new-q")}, pageOf({})},
      {"a total that says rows exist", cached, pageOf({}, 40)},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    HistoryMergeInput grown = shownChat(c.shown, false);
    grown.restoredFromCache = cached;
    EXPECT_FALSE(
        HistoryMerge::merge(grown, kSession, c.page, MessageFetchMode::firstPage, 1).messages);
  }
}

// Rounds `first`..`last` of a long conversation whose replies repeat the few texts a service
// gives to the same kind of question. As shown here (`asShown`): the questions under ids of this
// machine, each reply under its own with the service's id its "done" named; as the service's
// rows: both under the service's ids.
QList<ChatMessage> longConversation(int first, int last, bool asShown, bool sameQuestion) {
  static const QStringList replies{"综合报告完", "卡片已生成", "| 表格 |",
                                   "毛利 32%",   "已列出文件", "（报告完）"};
  QList<ChatMessage> messages;
  for (int n = first; n <= last; ++n) {
    const QString round = QString::number(n);
    messages << user((asShown ? "q-" : "su-") + round,
                     sameQuestion ? QStringLiteral("继续") : QStringLiteral("问 第%1轮").arg(n));
    ChatMessage reply = answer("sa-" + round, replies.at(n % replies.size()));
    if (asShown) reply.id = "local-a-" + round;
    messages << reply;
  }
  return messages;
}

// Every question of the list is followed by its own round's reply, and every reply by nothing
// but the next question.
void expectEveryQuestionAnswered(const QList<ChatMessage>& messages) {
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const ChatMessage& message = messages.at(i);
    if (message.role != ChatMessage::Role::user) continue;
    ASSERT_LT(i + 1, messages.size()) << "no reply after " << message.id.toStdString();
    const ChatMessage& reply = messages.at(i + 1);
    EXPECT_TRUE(reply.role == ChatMessage::Role::assistant)
        << "a question after " << message.id.toStdString();
    EXPECT_EQ(reply.serverMsgId.value_or(QString()).section(u'-', -1).toStdString(),
              message.id.section(u'-', -1).toStdString());
  }
}

// A conversation left after 300 rounds keeps its last 80 messages in memory; coming back, the
// service's newest page (its last 15 rounds) is laid over them. A reply older than the page with
// the text of a newer one took the newer one's row, and the newer copy went as its duplicate.
TEST(HistoryMerge, AFirstPageOverALongConversationKeepsEveryReply) {
  const struct {
    const char* name;
    bool sameQuestion;
  } cases[] = {
      {"questions of their own", false},
      {"one question asked again and again", true},
  };
  for (const auto& c : cases) {
    for (const MessageFetchMode mode :
         {MessageFetchMode::firstPage, MessageFetchMode::appendTail}) {
      SCOPED_TRACE(testing::Message()
                   << c.name
                   << (mode == MessageFetchMode::firstPage ? ", the first page" : ", the tail"));
      const QList<ChatMessage> restored = longConversation(261, 300, true, c.sameQuestion);
      HistoryMergeInput chat = shownChat(restored, true);
      chat.restoredFromCache = restored;
      const HistoryPage page = pageOf(longConversation(286, 300, false, c.sameQuestion), 600);
      const QList<ChatMessage> merged =
          HistoryMerge::merge(chat, kSession, page, mode, 1).messages.value_or(restored);
      EXPECT_EQ(merged.size(), restored.size());
      expectEveryQuestionAnswered(merged);
    }
  }
}

// One round of "给我一个表格和代码" as this machine saw it and as the service may keep it.
const QString kAsked = QStringLiteral("给我一个表格和代码");
const QString kCut = QStringLiteral("| 表格 | 半截");
const QString kWhole = QStringLiteral("| 表格 | 半截 | 整表 |\n```js\nconsole.log(1)\n```");

enum class SeenEnd { failed, stopped, answered };

// The round's reply as shown here: streamed under this machine's id, ended as `end` after
// `resends` automatic re-sends, its "用时" 12 s.
ChatMessage seenReply(SeenEnd end, const QString& text = kCut, int resends = 0) {
  ChatMessage reply =
      ChatMessage::make(QStringLiteral("local-a"), ChatMessage::Role::assistant, text, false);
  reply.elapsedSeconds = 12;
  reply.resends = resends;
  if (end == SeenEnd::failed)
    reply.failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  if (end == SeenEnd::stopped) reply.stopped = true;
  if (end == SeenEnd::answered) reply.serverMsgId = QStringLiteral("srv-3");
  return reply;
}

// The service's rows of the round's attempts 1..`attempts`, each with `answer` (none: the
// question only).
QList<ChatMessage> attemptRows(int attempts, const std::optional<QString>& answerText) {
  QList<ChatMessage> rows;
  for (int n = 1; n <= attempts; ++n) {
    rows << user(QStringLiteral("su-%1").arg(n), kAsked);
    if (answerText) rows << answer(QStringLiteral("srv-%1").arg(n), *answerText);
  }
  return rows;
}

// The list as the user reads it: "问 …" and "答 …", a reply's end beside it.
QStringList shapeOf(const QList<ChatMessage>& messages) {
  QStringList shape;
  for (const ChatMessage& message : messages)
    shape << (message.role == ChatMessage::Role::user ? "问 " : "答 ") + message.text +
                 (message.failure ? " ·未完成" : "") + (message.stopped ? " ·已停止" : "");
  return shape;
}

// A reply this machine saw fail, stop or be cut keeps that end, its reason and its "用时" on
// every page until the service's row holds more of it; a question whose round failed stays when
// the service kept nothing; a round sent again on its own shows once.
TEST(HistoryMerge, ARoundSeenUnfinishedHereKeepsItsEndUntilTheServiceFinishesIt) {
  const QString q = QStringLiteral("问 ") + kAsked;
  const QString cutFailed = QStringLiteral("答 ") + kCut + " ·未完成";
  ChatMessage underRowId = seenReply(SeenEnd::failed);
  underRowId.id = QStringLiteral("srv-1");
  // Laid over its row by an earlier page, with what its broken attempt drew.
  ChatMessage laidEarlier = seenReply(SeenEnd::failed);
  laidEarlier.serverMsgId = QStringLiteral("srv-1");
  laidEarlier.contentBlocks = {ContentBlock::makeThinking(QStringLiteral("先想想")),
                               ContentBlock::makeText(kCut)};
  const struct {
    const char* name;
    QList<ChatMessage> shown;
    QList<ChatMessage> page;
    QStringList after;
    MessageFetchMode mode = MessageFetchMode::firstPage;
    bool restored = false;                        // the shown list is what the caches put back
    std::optional<QString> rowId = std::nullopt;  // the unfinished reply's service id after
  } cases[] = {
      {"failed, its row holds the same cut text",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, kCut),
       {q, cutFailed},
       MessageFetchMode::firstPage,
       false,
       "srv-1"},
      {"failed, shown under its row's id",
       {user("local-q", kAsked), underRowId},
       attemptRows(1, kCut),
       {q, cutFailed},
       MessageFetchMode::firstPage,
       false,
       "srv-1"},
      {"failed, its row holds the whole answer",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, kWhole),
       {q, "答 " + kWhole}},
      {"failed and laid over its row before, its row now holds the whole answer",
       {user("local-q", kAsked), laidEarlier},
       attemptRows(1, kWhole),
       {q, "答 " + kWhole}},
      {"stopped, its row holds the same text",
       {user("local-q", kAsked), seenReply(SeenEnd::stopped)},
       attemptRows(1, kCut),
       {q, "答 " + kCut + " ·已停止"}},
      {"stopped, its row holds the whole answer",
       {user("local-q", kAsked), seenReply(SeenEnd::stopped)},
       attemptRows(1, kWhole),
       {q, "答 " + kWhole}},
      {"failed, the service kept the question only",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, std::nullopt),
       {q, cutFailed}},
      {"failed after two re-sends, the service kept the question of each attempt",
       {user("local-q", kAsked), seenReply(SeenEnd::failed, kCut, 2)},
       attemptRows(3, std::nullopt),
       {q, cutFailed}},
      {"failed, the service kept nothing",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       {},
       {q, cutFailed},
       MessageFetchMode::firstPage,
       true},
      {"answered after two re-sends, the service kept every attempt",
       {user("local-q", kAsked), seenReply(SeenEnd::answered, kWhole, 2)},
       attemptRows(3, kWhole),
       {q, "答 " + kWhole}},
      {"cut on every attempt, the service kept each attempt's cut text",
       {user("local-q", kAsked), seenReply(SeenEnd::failed, kCut, 2)},
       attemptRows(3, kCut),
       {q, cutFailed},
       MessageFetchMode::firstPage,
       false,
       "srv-3"},
      {"cut on every attempt, the service kept each attempt whole",
       {user("local-q", kAsked), seenReply(SeenEnd::failed, kCut, 2)},
       attemptRows(3, kWhole),
       {q, "答 " + kWhole}},
      {"failed between two rounds the service kept, nothing kept of it",
       {user("local-q1", "第一问"), answer("s-a1", "一"), user("local-q", kAsked),
        seenReply(SeenEnd::failed), user("local-q3", "第三问"), answer("s-a3", "三")},
       {user("s-u0", "第零问"), answer("s-a0", "零"), user("s-u1", "第一问"), answer("s-a1", "一"),
        user("s-u3", "第三问"), answer("s-a3", "三")},
       {"问 第零问", "答 零", "问 第一问", "答 一", q, cutFailed, "问 第三问", "答 三"}},
      {"failed, its row holds less of the answer",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, QStringLiteral("| 表格")),
       {q, cutFailed},
       MessageFetchMode::firstPage,
       false,
       "srv-1"},
      {"failed, its row holds the same cut text and a line break",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, kCut + "\n\n"),
       {q, cutFailed},
       MessageFetchMode::firstPage,
       false,
       "srv-1"},
      {"stopped, the tail brings a row with less of it",
       {user("local-q", kAsked), seenReply(SeenEnd::stopped)},
       attemptRows(1, QStringLiteral("| 表")),
       {q, "答 " + kCut + " ·已停止"},
       MessageFetchMode::appendTail,
       false,
       "srv-1"},
      {"the tail brings the row that finishes it",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, kWhole),
       {q, "答 " + kWhole},
       MessageFetchMode::appendTail},
      {"the tail brings its row with the same cut text",
       {user("local-q", kAsked), seenReply(SeenEnd::failed)},
       attemptRows(1, kCut),
       {q, cutFailed},
       MessageFetchMode::appendTail,
       false,
       "srv-1"},
      {"the tail brings every attempt of a round sent again",
       {user("local-q", kAsked), seenReply(SeenEnd::answered, kWhole, 2)},
       attemptRows(3, kWhole),
       {q, "答 " + kWhole},
       MessageFetchMode::appendTail},
      {"an older page holds the first attempts of a round sent again",
       {user("local-q", kAsked), seenReply(SeenEnd::answered, kWhole, 2)},
       QList{user("s-u0", "第零问"), answer("s-a0", "零")} + attemptRows(2, kWhole),
       {"问 第零问", "答 零", q, "答 " + kWhole},
       MessageFetchMode::loadMore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryMergeInput chat = shownChat(c.shown, false);
    if (c.restored) chat.restoredFromCache = c.shown;
    const int pageNumber = c.mode == MessageFetchMode::loadMore ? 2 : 1;
    const QList<ChatMessage> merged =
        HistoryMerge::merge(chat, kSession, pageOf(c.page), c.mode, pageNumber)
            .messages.value_or(c.shown);
    EXPECT_EQ(shapeOf(merged), c.after);
    // A row that finished the round draws the service's answer, not the broken attempt.
    if (!merged.isEmpty() && !merged.constLast().failure && !merged.constLast().stopped &&
        !c.page.isEmpty())
      EXPECT_EQ(merged.constLast().contentBlocks, c.page.constLast().contentBlocks);
    for (const ChatMessage& message : merged) {
      if (!message.failure && !message.stopped) continue;
      EXPECT_EQ(message.elapsedSeconds, 12) << "its 用时 stays";
      if (c.rowId) EXPECT_EQ(message.serverMsgId, c.rowId);
    }
  }
}

// A round that failed or was stopped here and that the user then asked again (重新生成, or the
// same question typed again) is two rounds: the first keeps its end and its question whatever
// the service kept of it, the second is the service's answer. The service may keep the first
// round whole, only its question, or nothing of it (a turn that never reached it).
TEST(HistoryMerge, ARoundAskedAgainByTheUserKeepsTheFirstRoundsEnd) {
  const QString q = QStringLiteral("问 ") + kAsked;
  ChatMessage again = answer(QStringLiteral("srv-2"), kWhole);
  again.id = QStringLiteral("local-a2");
  const struct {
    const char* name;
    SeenEnd end;
    QList<ChatMessage> page;
  } cases[] = {
      {"stopped, the service kept only the second round", SeenEnd::stopped,
       QList{user("su-2", kAsked), answer("srv-2", kWhole)}},
      {"failed, the service kept only the second round", SeenEnd::failed,
       QList{user("su-2", kAsked), answer("srv-2", kWhole)}},
      {"stopped, the service kept the first round's question", SeenEnd::stopped,
       QList{user("su-1", kAsked), user("su-2", kAsked), answer("srv-2", kWhole)}},
      {"failed, the service kept both rounds", SeenEnd::failed,
       QList{user("su-1", kAsked), answer("srv-1", kCut), user("su-2", kAsked),
             answer("srv-2", kWhole)}},
  };
  for (const auto& c : cases) {
    const QString first = "答 " + kCut + (c.end == SeenEnd::failed ? " ·未完成" : " ·已停止");
    const QList<ChatMessage> shown{user("local-q1", kAsked), seenReply(c.end),
                                   user("local-q2", kAsked), again};
    for (const MessageFetchMode mode :
         {MessageFetchMode::firstPage, MessageFetchMode::appendTail}) {
      for (const bool restored : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << (mode == MessageFetchMode::firstPage ? ", first page" : ", tail")
                     << (restored ? ", from the caches" : ""));
        HistoryMergeInput chat = shownChat(shown, false);
        if (restored) chat.restoredFromCache = shown;
        const QList<ChatMessage> merged =
            HistoryMerge::merge(chat, kSession, pageOf(c.page), mode, 1).messages.value_or(shown);
        EXPECT_EQ(shapeOf(merged).join(u'/').toStdString(),
                  QStringList({q, first, q, "答 " + kWhole}).join(u'/').toStdString());
      }
    }
  }
}

// A round seen unfinished here that the first page did not hold stays at its place above the
// page's rows; when an older page then brings the service's rows of it, it shows once: the
// question once, and the reply with its end unless the row finishes it. A reply shown under
// its own id that knows the row's id as its service id is that row too.
TEST(HistoryMerge, AnOlderPageWithTheRowsOfARoundSeenUnfinishedShowsItOnce) {
  const QString q = QStringLiteral("问 ") + kAsked;
  const QString cutFailed = QStringLiteral("答 ") + kCut + " ·未完成";
  const QList<ChatMessage> newer = conversation("n", 4);
  const QList<ChatMessage> older{user("s-u0", "第零问"), answer("s-a0", "零")};
  QStringList newerShape;
  for (const ChatMessage& message : newer) newerShape << shapeOf({message});
  ChatMessage knownReply = answer("s-a5", "五");
  knownReply.id = QStringLiteral("local-a5");
  const struct {
    const char* name;
    QList<ChatMessage> shown;
    QList<ChatMessage> page;
    QStringList after;
  } cases[] = {
      {"its row holds the same cut text",
       QList{user("local-q", kAsked), seenReply(SeenEnd::failed)} + newer,
       older + attemptRows(1, kCut), QStringList{"问 第零问", "答 零", q, cutFailed} + newerShape},
      {"the service kept its question only",
       QList{user("local-q", kAsked), seenReply(SeenEnd::failed)} + newer,
       older + attemptRows(1, std::nullopt),
       QStringList{"问 第零问", "答 零", q, cutFailed} + newerShape},
      {"its row holds the whole answer",
       QList{user("local-q", kAsked), seenReply(SeenEnd::failed)} + newer,
       older + attemptRows(1, kWhole),
       QStringList{"问 第零问", "答 零", q, "答 " + kWhole} + newerShape},
      {"cut on every attempt, the service kept each attempt's cut text",
       QList{user("local-q", kAsked), seenReply(SeenEnd::failed, kCut, 2)} + newer,
       older + attemptRows(3, kCut), QStringList{"问 第零问", "答 零", q, cutFailed} + newerShape},
      {"stopped, the service kept nothing of it",
       QList{user("local-q", kAsked), seenReply(SeenEnd::stopped)} + newer, older,
       QStringList{"问 第零问", "答 零", q, "答 " + kCut + " ·已停止"} + newerShape},
      {"a reply that knows its row's id", QList{user("local-q5", "第五问"), knownReply} + newer,
       older + QList{user("s-u5", "第五问"), answer("s-a5", "五")},
       QStringList{"问 第零问", "答 零", "问 第五问", "答 五"} + newerShape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ChatMessage> merged =
        HistoryMerge::merge(shownChat(c.shown), kSession, pageOf(c.page, 0, 30),
                            MessageFetchMode::loadMore, 2)
            .messages.value_or(c.shown);
    EXPECT_EQ(shapeOf(merged).join(u'/').toStdString(), c.after.join(u'/').toStdString());
    for (const ChatMessage& message : merged)
      if (message.failure) EXPECT_EQ(message.elapsedSeconds, 12) << "its 用时 stays";
  }
}

TEST(HistoryMerge, AFirstPageDropsLocalDuplicatesBeforeItCompares) {
  // Three shown messages, of which the last two are one server message twice: its local copy
  // (matched by text) and its server form. Without the copy the page is as long as the list.
  QList<ChatMessage> shown = {user("u1"), answer("a1"), user("local-u2", "再问一次")};
  ChatMessage copy = answer("local-copy", "a-a1");
  copy.serverMsgId = "a1";
  shown.insert(2, copy);
  const QList<ChatMessage> page = {user("u1"), answer("a1"), user("u2", "再问一次")};
  const HistoryMergeResult result = HistoryMerge::merge(shownChat(shown), kSession, pageOf(page, 3),
                                                        MessageFetchMode::firstPage, 1);
  ASSERT_TRUE(result.messages);
  EXPECT_EQ(ids(*result.messages), QStringList({"u1", "a1", "u2"}));
  EXPECT_EQ(traceOf(result).first(),
            "MsgTrace: fetch→drop-dup sid=sess-aaa dropped=1 curCount=3 parsed=3");
}

TEST(HistoryMerge, AStreamingReplyOfTheSessionBlocksFirstPageAndTailButNotDownloads) {
  QList<ChatMessage> shown = conversation("s", 3);
  shown.last().isStreaming = true;
  HistoryPage page = pageOf(conversation("p", 4), 4);
  page.downloads = {{"p1", "https://oss.test/a.pdf", "application/pdf"}};
  HistoryMergeInput chat = shownChat(shown, true);
  chat.streamingSessionIds = {kSession};

  const HistoryMergeResult first =
      HistoryMerge::merge(chat, kSession, page, MessageFetchMode::firstPage, 1);
  EXPECT_FALSE(first.messages || first.hasMoreMessages || first.currentMessagePage ||
               first.clearsInterruption);
  EXPECT_EQ(first.isLoadingMessages, false);
  EXPECT_TRUE(first.startsDownloads);
  EXPECT_EQ(
      traceOf(first),
      QStringList(
          {"ConvService: loadCloud: skipped (streaming active) sid=sess-aaa",
           "MsgTrace: fetch→skip-streaming sid=sess-aaa parsed=4 curCount=3 hasMoreLeft=true"}));

  const HistoryMergeResult tail =
      HistoryMerge::merge(chat, kSession, page, MessageFetchMode::appendTail, 1);
  EXPECT_FALSE(tail.messages || tail.isLoadingMessages || tail.isLoadingMore ||
               tail.hasMoreMessages);
  EXPECT_TRUE(tail.startsDownloads);
  EXPECT_EQ(traceOf(tail), QStringList("MsgTrace: tail→skip-streaming sid=sess-aaa parsed=4"));

  chat.streamingSessionIds = {"another-session"};
  const HistoryMergeResult merged =
      HistoryMerge::merge(chat, kSession, page, MessageFetchMode::firstPage, 1);
  ASSERT_TRUE(merged.messages)
      << "a streaming flag of a session that no longer streams blocks nothing";
  EXPECT_EQ(merged.messages->size(), 4);
}

TEST(HistoryMerge, TheTailAppendsOnlyWhatIsNotShownYet) {
  const QList<ChatMessage> server = {user("u1"), answer("a1"), user("u2", " 帮我总结 "),
                                     answer("srv-answer-0002", "好的")};
  ChatMessage localCopy = answer("local-answer", "好的");
  localCopy.serverMsgId = "srv-answer-0002";
  const struct {
    const char* name;
    QList<ChatMessage> shown;
    QStringList after;
    QString line;
  } cases[] = {
      {"an unsent local copy is paired by its text",
       {user("u1"), answer("a1"), user("local-1", "帮我总结")},
       {"u1", "a1", "local-1", "srv-answer-0002"},
       "MsgTrace: tail→appended sid=sess-aaa new=1 now=4 firstNew=nswer-0002 optimistic=1 "
       "dropDup=0"},
      {"a local copy beside the server form is dropped",
       {user("u1"), answer("a1"), user("u2"), localCopy, server[3]},
       {"u1", "a1", "u2", "srv-answer-0002"},
       "MsgTrace: tail→nothing-new sid=sess-aaa cur=4 parsed=4 optimistic=0 dropDup=1"},
      {"everything shown",
       server,
       {"u1", "a1", "u2", "srv-answer-0002"},
       "MsgTrace: tail→nothing-new sid=sess-aaa cur=4 parsed=4 optimistic=0 dropDup=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryMergeResult result = HistoryMerge::merge(
        shownChat(c.shown), kSession, pageOf(server, 40), MessageFetchMode::appendTail, 1);
    EXPECT_EQ(ids(result.messages.value_or(c.shown)), c.after);
    EXPECT_EQ(traceOf(result), QStringList(c.line));
    EXPECT_FALSE(result.isLoadingMessages || result.isLoadingMore || result.hasMoreMessages ||
                 result.currentMessagePage || result.clearsInterruption);
  }
}

TEST(HistoryMerge, AnOlderPageGoesAboveTheShownMessages) {
  const QList<ChatMessage> shown = conversation("new", 4);
  const struct {
    const char* name;
    QList<ChatMessage> older;
    qsizetype rows;
    QStringList after;
    bool hasMore;
    QStringList lines;
  } cases[] = {
      {"a full page of new messages",
       conversation("old", 2),
       30,
       {"old0", "old1", "new0", "new1", "new2", "new3"},
       true,
       {"MsgTrace: fetch→insert-at-0 sid=sess-aaa page=3 newCount=2 prevTotal=4 firstNewId=old0",
        "MsgTrace: fetch→loadmore-done sid=sess-aaa page=3 new=2 arr=30 hasMore=true"}},
      {"the last page",
       conversation("old", 2) + QList<ChatMessage>{shown[0]},
       29,
       {"old0", "old1", "new0", "new1", "new2", "new3"},
       false,
       {"MsgTrace: fetch→insert-at-0 sid=sess-aaa page=3 newCount=2 prevTotal=4 firstNewId=old0",
        "MsgTrace: fetch→loadmore-done sid=sess-aaa page=3 new=2 arr=29 hasMore=false"}},
      {"nothing new",
       {shown[0], shown[1]},
       30,
       {"new0", "new1", "new2", "new3"},
       false,
       {"MsgTrace: fetch→loadmore-done sid=sess-aaa page=3 new=0 arr=30 hasMore=false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryMergeResult result = HistoryMerge::merge(
        shownChat(shown), kSession, pageOf(c.older, 0, c.rows), MessageFetchMode::loadMore, 3);
    EXPECT_EQ(ids(result.messages.value_or(shown)), c.after);
    EXPECT_EQ(result.currentMessagePage, 3);
    EXPECT_EQ(result.isLoadingMore, false);
    EXPECT_EQ(result.hasMoreMessages, c.hasMore);
    EXPECT_FALSE(result.isLoadingMessages);
    EXPECT_EQ(traceOf(result), c.lines);
  }
}

TEST(HistoryMerge, AnOlderPageIsMergedEvenWhileAReplyStreams) {
  QList<ChatMessage> shown = conversation("new", 2);
  shown.last().isStreaming = true;
  HistoryMergeInput chat = shownChat(shown);
  chat.streamingSessionIds = {kSession};
  const HistoryMergeResult result = HistoryMerge::merge(
      chat, kSession, pageOf(conversation("old", 2), 0, 30), MessageFetchMode::loadMore, 2);
  ASSERT_TRUE(result.messages);
  EXPECT_EQ(ids(*result.messages), QStringList({"old0", "old1", "new0", "new1"}));
}

TEST(HistoryMerge, DropMessagesRemovesTheGivenIndicesInOrder) {
  const struct {
    QList<qsizetype> indices;
    QStringList left;
  } cases[] = {{{}, {"m0", "m1", "m2", "m3"}},
               {{0, 2}, {"m1", "m3"}},
               {{3}, {"m0", "m1", "m2"}},
               {{1, 7}, {"m0", "m2", "m3"}}};
  for (const auto& c : cases) {
    QList<ChatMessage> messages = conversation("m", 4);
    const qsizetype removed = HistoryMerge::dropMessages(messages, c.indices);
    EXPECT_EQ(ids(messages), c.left);
    EXPECT_EQ(removed, 4 - c.left.size());
  }
}

}  // namespace
