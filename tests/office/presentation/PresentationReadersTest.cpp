// The pure readers of presentation generation: the page-count pattern with its look-behind,
// Chinese numerals, links and generate intents; the records' tolerant and strict readers; the
// merged history; and titles counted in user-perceived characters.
#include "office/presentation/MergedPPTRow.h"
#include "office/presentation/PresentationReaders.h"
#include "office/presentation/PresentationRecords.h"
#include "ui/ColorFromHex.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace PresentationReaders;

TEST(PresentationReaders, ASummaryIsReadOnlyWithEveryKeyOfItsType) {
  const QJsonObject whole{{"id", "6f1c2e9a-0b1d-4c1e-9a7b-0c2d3e4f5a6b"},
                          {"title", "季度汇报"},
                          {"createdAt", 100.0},
                          {"slideCount", 4},
                          {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", "hi"}}}}};
  const std::optional<PPTSessionSummary> summary = PPTSessionSummary::fromJson(whole);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->slideCount, 4);
  EXPECT_EQ(summary->messages.size(), 1);
  EXPECT_EQ(PPTSessionSummary::fromJson(summary->toJson()), summary);
  const struct {
    const char* key;
    QJsonValue value;  // undefined: the key removed
  } broken[] = {
      {"id", "not-a-uuid"}, {"id", QJsonValue::Undefined},
      {"title", 3},         {"createdAt", "today"},
      {"slideCount", 2.5},  {"slideCount", "4"},
      {"messages", "hi"},   {"messages", QJsonArray{QJsonValue(1)}},
      {"engine", 1},
  };
  for (const auto& c : broken) {
    QJsonObject object = whole;
    if (c.value.isUndefined())
      object.remove(c.key);
    else
      object.insert(c.key, c.value);
    EXPECT_FALSE(PPTSessionSummary::fromJson(object)) << c.key;
  }
}

TEST(PresentationReaders, PageCountsFollowThePatternAndTheLastMentionWins) {
  const struct {
    const char* text;
    std::optional<int> pages;
  } cases[] = {
      {"第3页", std::nullopt},        {"10页", 10},
      {"第3页，共12页", 12},          {"先写大纲，20页左右，最后改成十页", 10},
      {"三百页", std::nullopt},       {"0页", std::nullopt},
      {"1百页", std::nullopt},        {"两百張", 200},
      {"十十页", 20},                 {"二三页", 3},
      {"做 15 张", 15},               {"二十五頁", 25},
      {"", std::nullopt},             {"没有页数", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parsePageCount(QString::fromUtf8(c.text)), c.pages) << c.text;

  EXPECT_EQ(parseChineseNumeral(QStringLiteral("一百二十")), 120);
  EXPECT_EQ(parseCount(QStringLiteral("+7")), 7);
  EXPECT_EQ(parseChineseNumeral(QStringLiteral("零")), std::nullopt);

  // Only the user's own messages count, notices and replies do not.
  QList<PPTChatMessage> chat{
      PPTChatMessage::make(PPTChatMessage::Role::user, QStringLiteral("要 8 页")),
      PPTChatMessage::make(PPTChatMessage::Role::assistant, QStringLiteral("好的，30页")),
      PPTChatMessage::make(PPTChatMessage::Role::user, QStringLiteral("就这样"))};
  EXPECT_EQ(requestedPageCount(chat), 8);
}

TEST(PresentationReaders, IntentsAndLinks) {
  const struct {
    const char* text;
    bool intent;
  } intents[] = {{"不要生成", false}, {"先别做", false},  {"开始生成", true},
                 {"做一份汇报", true}, {"帮我生成一份年度总结", true}, {"再聊聊受众", false}};
  for (const auto& c : intents) EXPECT_EQ(isGenerateIntent(QString::fromUtf8(c.text)), c.intent) << c.text;

  const struct {
    const char* text;
    std::optional<QString> web;
  } links[] = {
      {"看这个 https://example.com/a。", QStringLiteral("https://example.com/a")},
      {"（https://example.com/b）", QStringLiteral("https://example.com/b")},
      {"https://example.com/c后面的字", QStringLiteral("https://example.com/c后面的字")},
      {"https://x.feishu.cn/sheets/abc", std::nullopt},
      {"没有链接", std::nullopt},
  };
  for (const auto& c : links) EXPECT_EQ(extractWebLink(QString::fromUtf8(c.text)), c.web) << c.text;

  EXPECT_EQ(feishuDocLink(QStringLiteral("读 https://acme.feishu.cn/docx/Ab_c-1 和 https://e.com")),
            QStringLiteral("https://acme.feishu.cn/docx/Ab_c-1"));
  EXPECT_EQ(feishuDocLink(QStringLiteral("https://acme.feishu.cn/sheets/abc")), std::nullopt);
}

TEST(PresentationRecords, TasksAreReadKeyByKeyAndSessionsStrictly) {
  EXPECT_FALSE(ServerPPTTask::fromJson(QJsonObject{{"task_id", ""}}));
  EXPECT_FALSE(ServerPPTTask::fromJson(QJsonObject{{"task_id", 5}}));
  const ServerPPTTask bare = *ServerPPTTask::fromJson(QJsonObject{{"task_id", "t1"}});
  EXPECT_EQ(bare.status, "queued");
  EXPECT_EQ(bare.style, "swiss");
  EXPECT_EQ(bare.variant, "light");
  EXPECT_FALSE(bare.createdAt);
  const ServerPPTTask read = *ServerPPTTask::fromJson(
      QJsonObject{{"task_id", "t2"}, {"progress", 37.8}, {"page_count", "12"},
                  {"has_deck", "true"}, {"created_at", "2026-03-01T08:00:00.250Z"},
                  {"completed_at", "2026-03-01 08:00:00"}});
  EXPECT_EQ(read.progress, 37);
  EXPECT_EQ(read.pageCount, 0);
  EXPECT_FALSE(read.hasDeck);
  ASSERT_TRUE(read.createdAt);
  EXPECT_EQ(read.createdAt->toMSecsSinceEpoch() % 1000, 250);
  EXPECT_FALSE(read.completedAt);
  EXPECT_TRUE(ServerPPTTask::parseDate(QStringLiteral("2026-03-01T08:00:00+08:00")));
  EXPECT_FALSE(ServerPPTTask::parseDate(QStringLiteral("")));

  // Dates as seconds since 2001-01-01, the id upper case, no "engine" when absent.
  const QUuid id = QUuid::fromString(QStringLiteral("6f1c2e9a-0b1d-4c1e-9a7b-0c2d3e4f5a6b"));
  const PPTSessionSummary summary{.id = id,
                                  .title = QStringLiteral("季度汇报"),
                                  .createdAt = QDateTime::fromSecsSinceEpoch(978307200 + 100, Qt::UTC),
                                  .slideCount = 3,
                                  .messages = {StoredMessage{"user", "hi", std::nullopt}},
                                  .engine = std::nullopt};
  const QJsonObject json = summary.toJson();
  EXPECT_EQ(json.value("id").toString(), "6F1C2E9A-0B1D-4C1E-9A7B-0C2D3E4F5A6B");
  EXPECT_EQ(json.value("createdAt").toDouble(), 100.0);
  EXPECT_FALSE(json.contains("engine"));
  EXPECT_FALSE(json.value("messages").toArray().at(0).toObject().contains("imageBase64"));
  EXPECT_EQ(PPTSessionSummary::fromJson(json), summary);
  QJsonObject noMessages = json;
  noMessages.remove("messages");
  EXPECT_FALSE(PPTSessionSummary::fromJson(noMessages));
  QJsonObject nullEngine = json;
  nullEngine.insert("engine", QJsonValue::Null);
  EXPECT_EQ(PPTSessionSummary::fromJson(nullEngine), summary);

  ASSERT_TRUE(colorFromSixHexDigits(QStringLiteral("#e8330a")));
  EXPECT_EQ(colorFromSixHexDigits(QStringLiteral("#e8330a"))->red(), 0xe8);
  EXPECT_EQ(colorFromSixHexDigits(QStringLiteral(" #E8330A\n")), colorFromSixHexDigits(QStringLiteral("e8330a")));
  EXPECT_FALSE(colorFromSixHexDigits(QStringLiteral("#abc")));
  EXPECT_FALSE(colorFromSixHexDigits(QStringLiteral("##e8330a")));
  EXPECT_FALSE(colorFromSixHexDigits(QStringLiteral("e8330g")));
}

TEST(PresentationRecords, TitlesAreCutInUserPerceivedCharacters) {
  // A family emoji is one character made of seven code points.
  const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
  QString title;
  for (int i = 0; i < 60; ++i) title += family;
  const QString cut = PresentationRecords::firstGraphemes(title, 50);
  EXPECT_EQ(cut.size(), family.size() * 50);
  EXPECT_EQ(PresentationRecords::firstGraphemes(QStringLiteral("短"), 50), QStringLiteral("短"));
}

ServerPPTTask task(const char* id, const char* session, std::optional<qint64> createdSecs,
                   const char* title = "", qint64 pages = 0, const char* status = "succeeded") {
  ServerPPTTask made;
  made.taskId = QString::fromUtf8(id);
  made.sessionId = QString::fromUtf8(session);
  made.title = QString::fromUtf8(title);
  made.pageCount = pages;
  made.status = QString::fromUtf8(status);
  if (createdSecs) made.createdAt = QDateTime::fromSecsSinceEpoch(*createdSecs, Qt::UTC);
  return made;
}

PPTSessionSummary local(const QString& id, qint64 createdSecs, const char* title, qint64 slides) {
  return PPTSessionSummary{.id = QUuid::fromString(id),
                           .title = QString::fromUtf8(title),
                           .createdAt = QDateTime::fromSecsSinceEpoch(createdSecs, Qt::UTC),
                           .slideCount = slides,
                           .messages = {},
                           .engine = std::nullopt};
}

TEST(MergedPPTRow, PairsBySessionAndOrdersNewestFirst) {
  const QString a = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
  const QString b = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
  const QList<ServerPPTTask> tasks{
      task("old", "aaaaaaaa-0000-4000-8000-000000000001", 100, "", 0),
      task("new", "aaaaaaaa-0000-4000-8000-000000000001", 200, "", 0, "failed"),
      task("undated", "free-text", std::nullopt, "云端"),
      task("n1", "", 50), task("n2", "", 60, "最新的无会话"),
  };
  const QList<PPTSessionSummary> sessions{local(a, 500, "本地标题", 12), local(b, 300, "", 4)};

  const QList<MergedPPTRow> rows = MergedPPTRow::merge(tasks, sessions, true);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].id, b);  // 300
  EXPECT_EQ(rows[1].id, a);  // the newer task's 200, not the session's 500
  EXPECT_EQ(rows[1].title, "未命名 PPT");
  EXPECT_EQ(rows[1].server->taskId, "new");
  EXPECT_EQ(rows[1].slideCount, 12);
  EXPECT_TRUE(rows[1].isFailed());
  EXPECT_EQ(rows[2].id, "");
  EXPECT_EQ(rows[2].title, "最新的无会话");
  EXPECT_EQ(rows[3].id, "free-text");  // undated: last
  EXPECT_FALSE(rows[0].isFailed());

  const QList<MergedPPTRow> localOnly = MergedPPTRow::merge(tasks, sessions, false);
  ASSERT_EQ(localOnly.size(), 2);
  EXPECT_EQ(localOnly[0].id, a);
  EXPECT_EQ(localOnly[0].title, "本地标题");
  EXPECT_TRUE(MergedPPTRow::merge({}, {}, true).isEmpty());
}

}  // namespace
