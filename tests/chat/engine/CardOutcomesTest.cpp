// The book of card decisions per account and team: the single book an earlier build kept among
// the session caches is taken over once by the account signed in, and an answer that lands after
// the account left is kept in that account's book, not in the next one's.
#include "chat/engine/CardOutcomes.h"
#include "core/ConfigManager.h"
#include "support/ClientRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  const QString key = CardOutcomes::confirmKey("s1", "m1", "b1", "h1");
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

}  // namespace
