// The inbox's records as the service and the gateway send them, and the request generations.
#include "features/clouddocs/DocInboxRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject json(const char* text) {
  return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(DocInboxRecordsTest, MentionListItemsAndPushedFramesAreReadKeyByKey) {
  const struct {
    const char* what;
    const char* item;
    bool pushed;
    std::optional<DocMention> expected;
  } cases[] = {
      {"a numeric id", R"({"mentionId":42,"docId":"d","source":"comment"})", false, std::nullopt},
      {"an empty id", R"({"mentionId":"","docId":"d","source":"comment"})", false, std::nullopt},
      {"a list item without a tenant",
       R"({"mentionId":"m1","docId":"d1","source":"comment","threadId":"t1","read":"true",
           "actorName":"","createdAt":""})",
       false,
       DocMention{"m1", "d1", "", "", std::nullopt, "comment", "", "t1", std::nullopt, "", false,
                  QString()}},
      {"a pushed frame without a tenant",
       R"({"type":"mention","mentionId":"m1","docId":"d1","source":"body"})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    const QJsonObject object = json(c.item);
    const std::optional<DocMention> read =
        c.pushed ? DocMention::fromPushFrame(object) : DocMention::fromJSON(object);
    EXPECT_EQ(read, c.expected) << c.what;
  }

  const std::optional<DocMention> pushed = DocMention::fromPushFrame(json(
      R"({"type":"mention","mentionId":"m2","docId":"d2","source":"body","tenantCode":"t",
          "blockId":"b7","actorUid":"u9","read":true,"docTitle":"周报"})"));
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->actorUid, "") << "a frame's actor id is not read";
  EXPECT_FALSE(pushed->read);
  EXPECT_EQ(pushed->docTitle, "周报");
  ASSERT_TRUE(pushed->createdAt);
  EXPECT_TRUE(pushed->createdAt->endsWith('Z'));
  EXPECT_EQ(pushed->anchor(), (CloudDocAnchor{CloudDocAnchor::Kind::block, "b7"}));
}

TEST(DocInboxRecordsTest, AnchorsFollowTheSourceExactly) {
  const struct {
    const char* item;
    std::optional<CloudDocAnchor> anchor;
  } cases[] = {
      {R"({"mentionId":"m","docId":"d","source":"comment","threadId":"t1","blockId":"b1"})",
       CloudDocAnchor{CloudDocAnchor::Kind::thread, "t1"}},
      {R"({"mentionId":"m","docId":"d","source":"Comment","threadId":"t1"})", std::nullopt},
      {R"({"mentionId":"m","docId":"d","source":"comment","threadId":""})", std::nullopt},
      {R"({"mentionId":"m","docId":"d","source":"body","threadId":"t1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<DocMention> mention = DocMention::fromJSON(json(c.item));
    ASSERT_TRUE(mention) << c.item;
    EXPECT_EQ(mention->anchor(), c.anchor) << c.item;
  }
}

TEST(DocInboxRecordsTest, SharedDocumentsCountAsReadUnlessTheyAreMarkedUnread) {
  const std::optional<SharedDoc> doc =
      SharedDoc::fromJSON(json(R"({"docId":"d","read":"true","ownerName":""})"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->read);
  EXPECT_EQ(doc->ownerName, std::nullopt);
  EXPECT_FALSE(SharedDoc::fromJSON(json(R"({"title":"x"})")));
}

TEST(DocInboxRecordsTest, ABumpOfAllMakesEarlierGenerationsStale) {
  InboxGenerations gens;
  EXPECT_EQ(gens.bump(InboxRequestDomain::mentions), 1);
  gens.bumpAll();
  EXPECT_FALSE(gens.isCurrent(InboxRequestDomain::mentions, 1));
  EXPECT_TRUE(gens.isCurrent(InboxRequestDomain::mentions, 2));
  EXPECT_TRUE(gens.isCurrent(InboxRequestDomain::shared, 1));
}
