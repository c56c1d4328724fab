// The book of card decisions per account and team: the single book an earlier build kept among
// the session caches is taken over once by the account signed in, the entries of earlier builds
// are filed under the cards' handles once, an account's name is unambiguous, and an answer that
// lands after the account left is kept in that account's book, not in the next one's. The rounds
// it keeps are bounded, the newest kept and every decision.
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/ConfirmActionEvent.h"
#include "chat/engine/ContentBlock.h"
#include "core/ConfigManager.h"
#include "core/Sha256.h"
#include "support/ClientRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using State = CardOutcomes::Confirm::State;

class CardOutcomesTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    config->setUserUnionId(QStringLiteral("ou-1"));
    config->setTenantCode(QStringLiteral("team-a"));
  }
  QString support() const { return folder.filePath(QStringLiteral("support")); }
  const QString key = CardOutcomes::confirmKey("s1", "h1", "f1");
};

TEST_F(CardOutcomesTest, TheBookOfAnEarlierBuildIsTakenOverOnceByTheAccountSignedIn) {
  const QString legacy = support() + QStringLiteral("/sessionMessages/card-outcomes.json");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(legacy).absolutePath()));
  {
    QFile file(legacy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"confirms", QJsonObject{{key,
                                                                   QJsonObject{
                                                                       {"state", 2},
                                                                       {"message", "已发送"},
                                                                   }}}}})
                   .toJson());
  }
  {
    CardOutcomes book(support(), config.get());
    EXPECT_EQ(book.confirm(key).state, State::succeeded);
    EXPECT_EQ(book.confirm(key).message, QStringLiteral("已发送"));
  }
  EXPECT_FALSE(QFileInfo::exists(legacy)) << "taken over once";
  CardOutcomes next(support(), config.get());
  EXPECT_EQ(next.confirm(key).state, State::succeeded) << "kept in the account's own book";
  config->setUserUnionId(QStringLiteral("ou-2"));
  EXPECT_EQ(next.confirm(key).state, State::pending) << "another account reads none of it";
}

TEST_F(CardOutcomesTest, AnAnswerAfterTheAccountLeftIsKeptForThatAccount) {
  CardOutcomes book(support(), config.get());
  const QString asked = book.owner();
  ASSERT_FALSE(asked.isEmpty());
  config->setUserUnionId(std::nullopt);  // signed out while the request was under way
  EXPECT_TRUE(book.owner().isEmpty());
  book.setConfirm(key, {.state = State::succeeded, .message = QStringLiteral("已发送")}, asked);
  EXPECT_EQ(book.confirm(key).state, State::pending) << "nobody signed in reads it";
  config->setUserUnionId(QStringLiteral("ou-2"));
  EXPECT_EQ(book.confirm(key).state, State::pending) << "nor the next account";
  config->setUserUnionId(QStringLiteral("ou-1"));
  EXPECT_EQ(book.confirm(key).state, State::succeeded) << "the account that asked does";
}

// What an earlier build recorded under a card's message and block (its streamed copy's key, its
// history copy's, or both linked) is filed once under the card's handle in its session: a card
// decided under a reply whose "done" named no message, or under a round settled by
// reconciliation, reads its decision from any copy. A history copy's expiry, written from a mere
// reading of the history, is no decision and is dropped. Each is filed under the action its card
// asks for, read from the session's cached messages. A decision kept by a card's order under its
// handle is carried over only where the session asked a single action under that handle; where
// it asked two, or where no cache holds the card, nothing says which card it was, and none is
// decided.
TEST_F(CardOutcomesTest, AnEarlierBuildsEntriesAreFiledUnderTheirCardsHandlesOnce) {
  const auto earlier = [](const char* session, const char* message, const char* block,
                          const char* handle) {
    return QStringList{"confirm", session, message, block, handle}.join(u'\n');
  };
  const auto entry = [](int state, const char* message = "") {
    return QJsonObject{{"state", state}, {"message", message}};
  };
  // The sessions' cached messages: each reply holds one card, by its message, block, handle and
  // the recipient it asks to send to.
  struct Cached {
    const char* message;
    const char* block;
    const char* handle;
    const char* to;
  };
  const auto writeCache = [this](const char* session, const QList<Cached>& cards) {
    const QString cache = support() + QStringLiteral("/sessionMessages/") + session + ".json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QJsonArray replies;
    for (const Cached& card : cards)
      replies.append(QJsonObject{
          {"id", card.message},
          {"role", "assistant"},
          {"text", "发送前请确认"},
          {"timestamp", 0},
          {"blocks",
           QJsonArray{QJsonObject{
               {"id", card.block},
               {"type", "confirm_action"},
               {"cardSessionId", session},
               {"cardMessageId", card.message},
               {"confirmAction", QJsonObject{{"handleId", card.handle},
                                             {"service", "mail"},
                                             {"subcommand", "send"},
                                             {"params", QJsonObject{{"to", card.to}}}}}}}}});
    file.write(QJsonDocument(replies).toJson());
  };
  writeCache("s1", {{"local-1", "b-1", "send-1", "a"},
                    {"local-2", "b-2", "send-2", "b"},
                    {"srv-3", "srv-3#confirm-0", "send-3", "c"}});
  writeCache("s2", {{"local-4", "b-4", "send-1", "a"}});
  // Two cards of session s3 under one handle.
  writeCache("s3", {{"m1", "m1-b", "again", "first"}, {"m2", "m2-b", "again", "second"}});
  // A later build's decisions by a card's order under its handle: s5 holds one action under
  // its handle, s6 two, s7 is cached nowhere.
  writeCache("s5", {{"m5", "m5-b", "one", "a"}});
  writeCache("s6", {{"m6", "m6-b", "reused", "old"}, {"m7", "m7-b", "reused", "new"}});
  const auto byOrder = [](const char* session, const char* handle, int ordinal) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{"confirm", session, handle, ordinal})
                                 .toJson(QJsonDocument::Compact));
  };
  const auto cardKey = [](const char* session, const char* handle, const char* to) {
    ConfirmActionData action{.handleId = handle, .service = "mail", .subcommand = "send"};
    action.params.insert("to", to);
    return CardOutcomes::confirmKey(session, handle, ConfirmActionEvent::fingerprint(action));
  };
  const QString book = CardOutcomes::folderIn(support()) + QLatin1Char('/') +
                       sha256HexPrefix(QStringLiteral("ou-1\nteam-a"), 32) +
                       QStringLiteral(".json");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(book).absolutePath()));
  {
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(
            QJsonObject{
                {"confirms",
                 QJsonObject{
                     {earlier("s1", "local-1", "b-1", "send-1"), entry(2, "已发送")},
                     {earlier("s1", "local-2", "b-2", "send-2"), entry(4)},
                     {earlier("s1", "srv-2", "srv-2#confirm-0", "send-2"), entry(4)},
                     {earlier("s1", "srv-3", "srv-3#confirm-0", "send-3"), entry(5)},
                     {earlier("s2", "local-4", "b-4", "send-1"), entry(3, "没发出去")},
                     {earlier("s3", "m2", "m2-b", "again"), entry(2, "第二张")},
                     {earlier("s3", "m1", "m1-b", "again"), entry(4)},
                     {earlier("s4", "gone", "gone-b", "lost"), entry(2)},
                     {byOrder("s5", "one", 0), entry(2, "已发送")},
                     {byOrder("s6", "reused", 0), entry(2, "旧的已发送")},
                     {byOrder("s7", "lone", 0), entry(2)},
                 }},
                {"links", QJsonObject{{earlier("s1", "local-2", "b-2", "send-2"),
                                       earlier("s1", "srv-2", "srv-2#confirm-0", "send-2")}}},
                {"file_changes",
                 QJsonObject{
                     {QStringList{"file", "s1", "local-1", "b-9", "snap-1"}.join(u'\n'), 3}}}})
            .toJson());
  }
  const struct {
    const char* name;
    QString key;
    State state;
    QString message;
  } cases[] = {
      {"a streamed copy's decision", cardKey("s1", "send-1", "a"), State::succeeded, "已发送"},
      {"a linked pair, one card", cardKey("s1", "send-2", "b"), State::cancelled, ""},
      {"a history copy's expiry is no decision", cardKey("s1", "send-3", "c"), State::pending, ""},
      {"the same handle in another session", cardKey("s2", "send-1", "a"), State::failed,
       "没发出去"},
      {"the first of two under one handle", cardKey("s3", "again", "first"), State::cancelled, ""},
      {"the second of two under one handle", cardKey("s3", "again", "second"), State::succeeded,
       "第二张"},
      {"by order, the session's one action under its handle", cardKey("s5", "one", "a"),
       State::succeeded, "已发送"},
      {"by order, the older of two actions under one handle", cardKey("s6", "reused", "old"),
       State::pending, ""},
      {"by order, the newer of two actions under one handle", cardKey("s6", "reused", "new"),
       State::pending, ""},
  };
  for (const bool again : {false, true}) {
    CardOutcomes outcomes(support(), config.get());
    for (const auto& c : cases) {
      EXPECT_EQ(outcomes.confirm(c.key).state, c.state)
          << c.name << (again ? " (next launch)" : "");
      EXPECT_EQ(outcomes.confirm(c.key).message, c.message) << c.name;
    }
    EXPECT_EQ(outcomes.fileChange(CardOutcomes::fileChangeKey("s1", "snap-1")).state,
              CardOutcomes::FileChange::State::kept);
    // The earlier file goes once the account's own book holds its entries.
    outcomes.waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(book)) << "the earlier file is taken over once";
    // The decided cards above, and nothing filed for a card no cache holds.
    QFile kept(outcomes.owner());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(kept.readAll())["confirms"].toObject().size(), 6);
  }
}

// The account's book is named after its union id and tenant as one unambiguous value: two
// accounts whose texts would join into the same line never share a book.
TEST_F(CardOutcomesTest, TwoAccountsWhoseNamesWouldJoinAlikeKeepTwoBooks) {
  CardOutcomes book(support(), config.get());
  config->setUserUnionId(QStringLiteral("ou-1\nteam-a"));
  config->setTenantCode(QString());
  book.setConfirm(key, {.state = State::succeeded, .message = QStringLiteral("已发送")});
  ASSERT_EQ(book.confirm(key).state, State::succeeded);
  config->setUserUnionId(QStringLiteral("ou-1"));
  config->setTenantCode(QStringLiteral("team-a\n"));
  EXPECT_EQ(book.confirm(key).state, State::pending);
  CardOutcomes next(support(), config.get());
  EXPECT_EQ(next.confirm(key).state, State::pending) << "nor on the next launch";
}

// A finished reply of `sessionId` whose one tool step `toolId` returned `result`.
ChatMessage replyWithTool(const QString& toolId, const QString& result) {
  ThinkingStep step;
  step.toolId = toolId;
  step.toolResult = result;
  step.status = StepStatus::completed;
  ChatMessage reply;
  reply.role = ChatMessage::Role::assistant;
  reply.contentBlocks = {ContentBlock::makeTool(step)};
  return reply;
}

// The result the book lays back over a history copy of the reply of `toolId`; empty: none.
QString keptResult(const CardOutcomes& book, const QString& sessionId, const QString& toolId) {
  ThinkingStep bare;
  bare.toolId = toolId;
  ChatMessage row;
  row.role = ChatMessage::Role::assistant;
  row.contentBlocks = {ContentBlock::makeTool(bare)};
  const QList<ChatMessage> laid = book.withKeptRounds(sessionId, {row});
  return laid.constFirst().contentBlocks.constFirst().toolStep->toolResult.value_or(QString());
}

// The rounds the book keeps are bounded: past the sessions' count and the bytes, the oldest go
// first, within a session its oldest results; the decisions all stay, also on the next launch,
// and the file stays within the bound.
TEST_F(CardOutcomesTest, ABookPastItsBoundKeepsTheNewestRoundsAndEveryDecision) {
  // About 9 KB a result (3000 Chinese characters), so the bytes run out before the sessions.
  const QString result = QString(3000, QChar(0x5199));
  const int sessions = CardOutcomes::keptRoundSessions + 20;
  QStringList decided;
  QString file;
  {
    CardOutcomes book(support(), config.get());
    file = book.owner();
    for (int i = 0; i < sessions; ++i) {
      const QString session = QStringLiteral("s%1").arg(i);
      const QString decision =
          CardOutcomes::confirmKey(session, QStringLiteral("send"), QStringLiteral("f"));
      book.setConfirm(decision, {.state = State::succeeded, .message = QStringLiteral("已发送")});
      decided.append(decision);
      book.setFileChange(CardOutcomes::fileChangeKey(session, QStringLiteral("snap")),
                         {.state = CardOutcomes::FileChange::State::kept});
      book.keepRound(session, replyWithTool(QStringLiteral("t%1").arg(i), result));
    }
    // One long session past the bytes on its own keeps its newest results.
    for (int i = 0; i < 200; ++i)
      book.keepRound(QStringLiteral("long"),
                     replyWithTool(QStringLiteral("long-%1").arg(i), result));
  }
  ASSERT_TRUE(QFileInfo::exists(file));
  EXPECT_LT(QFileInfo(file).size(), CardOutcomes::keptRoundBytes + 64 * 1024)
      << "the rounds within their bound, the decisions beside them";
  CardOutcomes next(support(), config.get());
  EXPECT_EQ(keptResult(next, "long", "long-199"), result) << "the newest round";
  EXPECT_EQ(keptResult(next, "long", "long-150"), result);
  EXPECT_TRUE(keptResult(next, "long", "long-0").isEmpty()) << "its oldest dropped first";
  EXPECT_TRUE(keptResult(next, "s0", "t0").isEmpty()) << "the oldest session dropped";
  for (const QString& decision : std::as_const(decided))
    EXPECT_EQ(next.confirm(decision).state, State::succeeded) << decision.toStdString();
  for (int i = 0; i < sessions; ++i)
    EXPECT_EQ(next.fileChange(CardOutcomes::fileChangeKey(QStringLiteral("s%1").arg(i),
                                                          QStringLiteral("snap")))
                  .state,
              CardOutcomes::FileChange::State::kept);
}

// A history card waits only while this computer's clock says its time is not up, counted from
// the row's time. A row dated after this clock's now (the clock set back, or the service's far
// ahead) says nothing of how long ago the card was asked: it may have been answered anywhere,
// so it never waits, however long its limit. A card streamed here waits whatever the clock says.
TEST(CardOutcomesWait, AHistoryCardWaitsOnlyWhileThisClockCountsItsTimeFromItsRow) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  const auto card = [](std::optional<QDateTime> asked, bool fromHistory) {
    ConfirmActionData action{.handleId = "h", .service = "mail", .subcommand = "send"};
    action.ttlSeconds = 300;
    action.receivedAt = asked.value_or(QDateTime());
    ContentBlock block = ContentBlock::makeConfirmAction(action);
    block.cardFromHistory = fromHistory;
    return block;
  };
  const struct {
    const char* name;
    std::optional<qint64> askedSecondsAgo;
    bool fromHistory;
    bool waits;
  } cases[] = {
      {"asked a minute ago", 60, true, true},
      {"asked just now", 0, true, true},
      {"asked past its limit", 301, true, false},
      {"dated a minute after this clock's now", -60, true, false},
      {"dated a day after this clock's now", -86'400, true, false},
      {"no time", std::nullopt, true, false},
      {"streamed here, dated after this clock's now", -86'400, false, true},
  };
  for (const auto& c : cases) {
    const std::optional<QDateTime> asked =
        c.askedSecondsAgo ? std::optional(now.addSecs(-*c.askedSecondsAgo)) : std::nullopt;
    EXPECT_EQ(CardOutcomes::mayWait(card(asked, c.fromHistory), true, now), c.waits) << c.name;
  }
}

}  // namespace
