#include "chat/sessions/HistoryParse.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngineTimings.h"

#include "HistoryTestImage.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QDateTime kParseNow = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000, Qt::UTC);

QJsonObject row(const QString& id, const QString& role, const QString& content,
                const QJsonObject& extra = {}) {
  QJsonObject object = extra;
  object["msg_id"] = id;
  object["role"] = role;
  object["content"] = content;
  return object;
}

QJsonObject attachmentRow(const QString& id, const QString& role, const QJsonObject& attachment) {
  return row(id, role, QString::fromUtf8(QJsonDocument(attachment).toJson(QJsonDocument::Compact)));
}

QJsonObject answerWithSteps(const QJsonArray& steps, const QString& content = QStringLiteral("")) {
  return row("a1", "assistant", content, {{"thinking_steps", steps}});
}

QJsonObject textEntry(const QString& text) {
  return {{"type", "text"}, {"content", text}};
}
QJsonObject thinkingEntry(const QString& text) {
  return {{"type", "thinking"}, {"content", text}};
}
QJsonObject toolEntry(const QJsonObject& extra = {}) {
  QJsonObject entry = extra;
  entry["type"] = "tool_call";
  entry["tool_id"] = "t1";
  entry["tool_name"] = "read_file";
  entry["tool_input"] = QJsonObject{{"path", "a.txt"}};
  return entry;
}

// The blocks of a message as "kind:text" pieces, tool blocks as "tool".
QStringList blockShapes(const QList<ContentBlock>& blocks) {
  QStringList shapes;
  for (const ContentBlock& block : blocks) {
    switch (block.type) {
      case ContentBlockType::text:
        shapes << "text:" + block.text;
        break;
      case ContentBlockType::thinking:
        shapes << "thinking:" + block.text;
        break;
      case ContentBlockType::tool:
        shapes << "tool";
        break;
      default:
        shapes << "other";
    }
  }
  return shapes;
}

HistoryPage parse(const QJsonArray& rows) {
  return HistoryParse::page(rows, kParseNow);
}

TEST(HistoryParse, RowsComeNewestFirstAndMessagesOldestFirst) {
  const HistoryPage page = parse({row("a2", "assistant", "A2", {{"model", "m-x"}, {"rating", -1}}),
                                  row("u2", "user", "U2", {{"model", "m-u"}}),
                                  row("a1", "bot", "A1"), row("u1", "user", "U1")});
  ASSERT_EQ(page.messages.size(), 4);
  QStringList ids;
  for (const ChatMessage& message : page.messages) ids << message.id;
  EXPECT_EQ(ids, QStringList({"u1", "a1", "u2", "a2"}));
  EXPECT_EQ(page.rowCount, 4);
  const ChatMessage& user = page.messages[2];
  EXPECT_EQ(user.role, ChatMessage::Role::user);
  EXPECT_EQ(user.model, "m-u");
  EXPECT_FALSE(user.serverMsgId);
  const ChatMessage& answer = page.messages[3];
  EXPECT_EQ(answer.role, ChatMessage::Role::assistant);
  EXPECT_EQ(answer.serverMsgId, "a2");
  EXPECT_EQ(answer.rating, -1);
  EXPECT_EQ(answer.model, "m-x");
  EXPECT_FALSE(answer.isStreaming);
  EXPECT_EQ(page.messages[1].role, ChatMessage::Role::assistant) << "any role but user answers";
}

TEST(HistoryParse, SkipsRowsWithoutTheirTextKeys) {
  const HistoryPage page = parse({QJsonObject(), QJsonObject{{"role", "user"}, {"content", "x"}},
                                  QJsonObject{{"msg_id", "m"}, {"role", "user"}, {"content", 3}},
                                  QJsonObject{{"msg_id", 5}, {"role", "user"}, {"content", "x"}},
                                  row("ok", "user", "kept")});
  ASSERT_EQ(page.messages.size(), 1);
  EXPECT_EQ(page.messages[0].text, "kept");
}

TEST(HistoryParse, AttachmentRowsJoinTheMessageBeforeThem) {
  const QString png = QString::fromLatin1(historyTestPng().toBase64());
  const struct {
    const char* name;
    QString role;
    QJsonObject attachment;
    int images;
    int downloads;
    std::function<void(const ChatMessage&, const HistoryPage&)> check;
  } cases[] = {
      {"a file with only its name shows as a card",
       "file",
       {{"file_name", "报告.docx"}},
       1,
       0,
       [](const ChatMessage& m, const HistoryPage&) {
         EXPECT_TRUE(m.images[0].image.data.isEmpty());
         EXPECT_EQ(m.images[0].image.mimeType, "application/octet-stream");
         EXPECT_EQ(m.images[0].image.fileName, "报告.docx");
         EXPECT_FALSE(m.images[0].image.ossUrl);
       }},
      {"a stored pdf is listed for download",
       "file",
       {{"oss_url", "https://oss.test/a.pdf?sig=1"},
        {"media_type", "application/pdf"},
        {"file_name", "a.pdf"},
        {"local_path", ""},
        {"size", 0},
        {"row_anchor", QJsonObject{{"match", QJsonArray{"r1", 2, "r2"}}}}},
       0,
       1,
       [](const ChatMessage&, const HistoryPage& page) {
         const PendingAttachmentDownload expected{
             "u1",         "https://oss.test/a.pdf?sig=1", "application/pdf", "a.pdf", std::nullopt,
             std::nullopt, QStringList{"r1", "r2"}};
         EXPECT_EQ(page.downloads[0], expected);
       }},
      {"a stored video plays from its address",
       "file",
       {{"oss_url", "https://oss.test/v.mp4"}, {"media_type", "VIDEO/MP4"}, {"size", 2048}},
       1,
       0,
       [](const ChatMessage& m, const HistoryPage&) {
         EXPECT_TRUE(m.images[0].image.data.isEmpty());
         EXPECT_EQ(m.images[0].image.ossUrl, "https://oss.test/v.mp4");
         EXPECT_EQ(m.images[0].image.remoteSize, 2048);
         EXPECT_FALSE(m.images[0].preview);
       }},
      {"inline image bytes show at once",
       "image",
       {{"image_data", png}, {"row_anchor", QJsonObject{{"match", QJsonArray{1}}}}},
       1,
       0,
       [](const ChatMessage& m, const HistoryPage&) {
         EXPECT_EQ(m.images[0].image.data, historyTestPng());
         EXPECT_EQ(m.images[0].image.mimeType, "image/png");
         EXPECT_TRUE(m.images[0].preview);
         EXPECT_FALSE(m.images[0].rowAnchor) << "an anchor without texts is none";
       }},
      {"inline data that is not strict Base64 is dropped",
       "image",
       {{"image_data", "aGVs bG8="}},
       0,
       0,
       {}},
      {"an image row without data or address is dropped",
       "image",
       {{"file_name", "x.png"}},
       0,
       0,
       {}},
      {"a file row with a local path shows as a card",
       "file",
       {{"local_path", "/home/u/a.bin"}, {"size", 12}},
       1,
       0,
       [](const ChatMessage& m, const HistoryPage&) {
         EXPECT_EQ(m.images[0].image.localPath, "/home/u/a.bin");
         EXPECT_EQ(m.images[0].image.remoteSize, 12);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page =
        parse({attachmentRow("f1", c.role, c.attachment), row("u1", "user", "看附件")});
    ASSERT_EQ(page.messages.size(), 1);
    const ChatMessage& message = page.messages[0];
    ASSERT_EQ(message.images.size(), c.images);
    ASSERT_EQ(page.downloads.size(), c.downloads);
    if (c.check) c.check(message, page);
  }
}

TEST(HistoryParse, AnAttachmentRowWithoutAMessageBeforeItIsDropped) {
  const HistoryPage page =
      parse({row("u1", "user", "hi"),
             attachmentRow("f1", "image", {{"oss_url", "https://oss.test/a.png"}})});
  ASSERT_EQ(page.messages.size(), 1);
  EXPECT_TRUE(page.messages[0].images.isEmpty());
  EXPECT_TRUE(page.downloads.isEmpty());
}

TEST(HistoryParse, AStepArrivingMidSentenceShowsAfterTheSentence) {
  const struct {
    const char* name;
    QJsonArray steps;
    QString content;
    QStringList blocks;
  } cases[] = {
      {"the sentence ends in the next text",
       {textEntry("我先看一下"), toolEntry(), textEntry("文件内容。接下来总结")},
       "",
       {"text:我先看一下文件内容。", "tool", "text:接下来总结"}},
      {"no sentence end: the step waits to the end",
       {textEntry("我先看一下"), toolEntry(), textEntry("文件内容接下来总结")},
       "",
       {"text:我先看一下文件内容接下来总结", "tool"}},
      {"a sentence end as the last character leaves no rest",
       {textEntry("看看"), toolEntry(), textEntry("好的：")},
       "",
       {"text:看看好的：", "tool"}},
      {"a line feed ends a sentence",
       {textEntry("a"), thinkingEntry("想"), textEntry("b\nc")},
       "",
       {"text:ab\n", "thinking:想", "text:c"}},
      {"a step after a finished block of activity comes at once",
       {toolEntry(), thinkingEntry("想"), thinkingEntry("完")},
       "",
       {"tool", "thinking:想完"}},
      {"only a tool call: the answer's text follows it",
       {toolEntry()},
       "完成",
       {"tool", "text:完成"}},
      {"only a tool call and no text", {toolEntry()}, "", {"tool"}},
      {"deferred thinking joins while deferred",
       {textEntry("先"), thinkingEntry("一"), thinkingEntry("二"), toolEntry(), textEntry("。后")},
       "",
       {"text:先。", "thinking:一二", "tool", "text:后"}},
      {"empty texts and results change nothing",
       {textEntry(""), QJsonObject{{"type", "tool_result"}, {"content", "r"}}, textEntry("x")},
       "",
       {"text:x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page = parse({answerWithSteps(c.steps, c.content)});
    ASSERT_EQ(page.messages.size(), 1);
    EXPECT_EQ(blockShapes(page.messages[0].contentBlocks), c.blocks);
  }
}

// A confirmation card of the activity log comes back where it streamed, after the steps held
// for an open sentence, with the ids the book of card decisions knows it by; a card without a
// handle is no card.
TEST(HistoryParse, AnAnswersConfirmationCardsComeBackWhereTheyStreamed) {
  const QJsonObject card{{"type", "confirm_action"},
                         {"handle_id", "h-1"},
                         {"message", "发送邮件？"},
                         {"operation", QJsonObject{{"service", "mail"}, {"subcommand", "send"}}}};
  const QJsonArray steps{textEntry("草稿写好了"),
                         toolEntry(),
                         card,
                         QJsonObject{{"type", "confirm_action"}, {"message", "无标识"}},
                         textEntry("，请确认。"),
                         card};
  const QJsonObject answer =
      row("srv-3", "assistant", "草稿写好了，请确认。",
          {{"thinking_steps", steps}, {"created_at", "2026-12-29T08:00:05Z"}});
  const HistoryPage page = HistoryParse::page({answer}, kParseNow, "s-1");
  ASSERT_EQ(page.messages.size(), 1);
  const QList<ContentBlock>& blocks = page.messages[0].contentBlocks;
  EXPECT_EQ(blockShapes(blocks),
            (QStringList{"text:草稿写好了", "tool", "other", "text:，请确认。", "other"}));
  ASSERT_EQ(blocks.size(), 5);
  for (const auto& [at, ordinal] : {std::pair{2, 0}, std::pair{4, 1}}) {
    const ContentBlock& shown = blocks[at];
    ASSERT_TRUE(shown.confirmAction);
    EXPECT_EQ(shown.type, ContentBlockType::confirmAction);
    EXPECT_EQ(shown.confirmAction->handleId, "h-1");
    EXPECT_EQ(shown.confirmAction->service, "mail");
    EXPECT_EQ(shown.confirmAction->receivedAt,
              QDateTime(QDate(2026, 12, 29), QTime(8, 0, 5), Qt::UTC));
    EXPECT_EQ(shown.id, CardOutcomes::historyCardBlockId("srv-3", ordinal));
    EXPECT_EQ(shown.cardSessionId, "s-1");
    EXPECT_EQ(shown.cardMessageId, "srv-3");
  }
}

TEST(HistoryParse, StepsKeepTheirStatusWhileToolBlocksReadCompleted) {
  const HistoryPage page = parse({answerWithSteps(
      {toolEntry({{"status", "failed"}, {"display_summary", "  读取 a.txt \n"}}),
       toolEntry({{"status", "running"}}),
       QJsonObject{{"type", "tool_result"}, {"tool_result", "ok"}}, textEntry("skip")})});
  const ChatMessage& message = page.messages[0];
  ASSERT_EQ(message.thinkingSteps.size(), 3);
  EXPECT_EQ(message.thinkingSteps[0].status, StepStatus::failed);
  EXPECT_EQ(message.thinkingSteps[0].displaySummary, "读取 a.txt");
  EXPECT_EQ(message.thinkingSteps[0].toolName, "read_file");
  EXPECT_EQ(message.thinkingSteps[0].toolInput, (QJsonObject{{"path", "a.txt"}}));
  EXPECT_EQ(message.thinkingSteps[1].status, StepStatus::completed);
  EXPECT_EQ(message.thinkingSteps[2].type, ThinkingStepType::toolResult);
  EXPECT_EQ(message.thinkingSteps[2].toolResult, "ok");
  ASSERT_EQ(message.contentBlocks.size(), 3);
  EXPECT_EQ(message.contentBlocks[0].toolStep->status, StepStatus::completed);
  EXPECT_NE(message.contentBlocks[0].id, message.contentBlocks[1].id);
}

TEST(HistoryParse, StepTimesCountOnlyAfter2001) {
  const double bound = 978307200000.0;
  const struct {
    const char* name;
    QJsonValue started;
    QJsonValue duration;
    QDateTime time;
    std::optional<double> seconds;
  } cases[] = {
      {"a zero start", 0, 1500, kParseNow, std::nullopt},
      {"one second after the bound", bound + 1000, 1500,
       QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC), 1.5},
      {"a negative duration", bound + 1000, -5,
       QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC), std::nullopt},
      {"the start as text", "1700000000000", 1500, kParseNow, std::nullopt},
      {"a Boolean duration", bound + 1000, true,
       QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page = parse({answerWithSteps(
        {toolEntry({{"started_at_ms", c.started}, {"duration_ms", c.duration}})})});
    const ThinkingStep& step = page.messages[0].thinkingSteps[0];
    EXPECT_EQ(step.timestamp, c.time);
    EXPECT_EQ(step.durationSeconds, c.seconds);
    EXPECT_EQ(page.messages[0].contentBlocks[0].toolStep->durationSeconds, c.seconds);
    EXPECT_EQ(HistoryParse::hasStepTiming(page.messages[0]), c.seconds.has_value());
  }
}

TEST(HistoryParse, DatesAreReadStrictly) {
  const struct {
    QString text;
    std::optional<QDateTime> date;
  } cases[] = {
      {"2025-03-01T08:30:12.345Z", QDateTime(QDate(2025, 3, 1), QTime(8, 30, 12, 345), Qt::UTC)},
      {"2025-03-01T08:30:12+08:00", QDateTime(QDate(2025, 3, 1), QTime(0, 30, 12), Qt::UTC)},
      {"2025-03-01T08:30:12-01:30", QDateTime(QDate(2025, 3, 1), QTime(10, 0, 12), Qt::UTC)},
      {"2025-03-01T08:30:12.123456Z", QDateTime(QDate(2025, 3, 1), QTime(8, 30, 12, 123), Qt::UTC)},
      {"2025-03-01T08:30:12", std::nullopt},
      {"2025-03-01 08:30:12Z", std::nullopt},
      {"2025-03-01T08:30Z", std::nullopt},
      {"2025-02-30T08:30:12Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T08:30:12+0800", std::nullopt},
      {"2025-03-01T08:30:12+25:00", std::nullopt},
      {" 2025-03-01T08:30:12Z", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(HistoryParse::serverDateIfPresent(c.text), c.date);
    EXPECT_EQ(HistoryParse::serverDate(c.text, kParseNow), c.date.value_or(kParseNow));
  }
  EXPECT_EQ(HistoryParse::serverDateIfPresent(std::nullopt), std::nullopt);
}

TEST(HistoryParse, OnlyTheFirstAnswerAfterAQuestionGetsItsElapsedTime) {
  const auto at = [](const char* time) { return QJsonObject{{"created_at", time}}; };
  const HistoryPage page =
      parse({row("a3", "assistant", "late", at("2025-03-01T12:00:01Z")),
             row("u2", "user", "q2", at("2025-03-01T10:00:00Z")),
             row("a2", "assistant", "again", at("2025-03-01T10:00:50Z")),
             row("a1", "assistant", "ok", at("2025-03-01T10:00:42Z")),
             row("u1", "user", "q1", at("2025-03-01T10:00:00Z")),
             row("a0", "assistant", "no time", {}), row("u0", "user", "q0", {})});
  ASSERT_EQ(page.messages.size(), 7);
  EXPECT_EQ(page.messages[0].timestamp, kParseNow) << "no time reads as now";
  EXPECT_EQ(page.messages[1].elapsedSeconds, std::nullopt);
  EXPECT_EQ(page.messages[3].elapsedSeconds, 42.0);
  EXPECT_EQ(page.messages[4].elapsedSeconds, std::nullopt);
  EXPECT_EQ(page.messages[6].elapsedSeconds, std::nullopt) << "over two hours";
}

TEST(HistoryParse, OnlyANonPresetTierGivesADataQueryNote) {
  const QJsonObject provenance{{"caption", "销售额"},
                               {"time_range", "2024"},
                               {"filters", "华东"},
                               {"row_count", 12},
                               {"perm_enforced", true}};
  const struct {
    const char* name;
    QJsonValue meta;
    std::optional<FreeformMeta> expected;
  } cases[] = {
      {"another tier", QJsonObject{{"cdo_result_tier", "preset"}}, std::nullopt},
      {"no object", "non_preset", std::nullopt},
      {"non_preset alone", QJsonObject{{"cdo_result_tier", "non_preset"}},
       FreeformMeta{"non_preset", true, {}}},
      {"with provenances",
       QJsonObject{{"cdo_result_tier", "non_preset"},
                   {"needs_verification", false},
                   {"query_provenances", QJsonArray{provenance, QJsonObject{{"row_count", "3"}}}}},
       FreeformMeta{
           "non_preset", false, {{"销售额", "2024", "华东", 12, true}, {"", "", "", 0, false}}}},
      {"provenances not all objects",
       QJsonObject{{"cdo_result_tier", "non_preset"},
                   {"query_provenances", QJsonArray{provenance, 1}}},
       FreeformMeta{"non_preset", true, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryPage page = parse({row("a1", "assistant", "x", {{"meta", c.meta}})});
    EXPECT_EQ(page.messages[0].freeformMeta, c.expected);
  }
}

}  // namespace

// A reply held at its cap while it streamed is held there again when history brings it whole,
// cut between characters, never inside a surrogate pair.
TEST(HistoryParse, AnAnswerPastTheReplyCapIsCutAndSaysSo) {
  const qsizetype cap = ChatEngineTimings::replyTextCap;
  struct Case {
    QString content;
    bool truncated;
    qsizetype kept;
  };
  const QString emoji = QStringLiteral("😀");
  const Case cases[] = {
      {QString(cap, QLatin1Char('a')), false, cap},
      {QString(cap + 7, QLatin1Char('a')), true, cap},
      {QString(cap - 1, QLatin1Char('a')) + emoji + QStringLiteral("b"), true, cap - 1},
  };
  for (const Case& c : cases) {
    const HistoryPage page = HistoryParse::page(
        QJsonArray{row("a1", "assistant", c.content), row("u1", "user", "写很长的回复")}, kParseNow,
        QStringLiteral("s1"));
    ASSERT_EQ(page.messages.size(), 2);
    const ChatMessage& answer = page.messages.at(1);
    EXPECT_EQ(answer.truncated, c.truncated);
    EXPECT_EQ(answer.text.size(), c.kept);
  }
}
