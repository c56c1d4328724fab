#include "features/scenehall/GoodsService.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

QByteArray goodsEnvelope(const QJsonArray& data, int code = 0) {
  return QJsonDocument(QJsonObject{{"code", code}, {"data", data}}).toJson(QJsonDocument::Compact);
}

}  // namespace

TEST(GoodsService, DecodesProductsByEitherKeyName) {
  const QList<GoodsSummary> summaries = GoodsService::decodeSummaries(goodsEnvelope({
      QJsonObject{{"goods_code", "G1"}, {"goods_name", "衬衫"}},
      QJsonObject{{"goodsCode", "G2"},
                  {"goods_code", "other"},
                  {"goodsName", "裤子"},
                  {"pic_url", "https://h/p.png"}},
      QJsonObject{{"goodsCode", "G3"}},
      QJsonObject{{"goodsCode", 4}, {"goods_code", "G4"}, {"goodsName", "帽子"}},
  }));
  ASSERT_EQ(summaries.size(), 2);
  EXPECT_EQ(summaries[0], (GoodsSummary{"G1", "G1", QStringLiteral("衬衫"), QString()}));
  EXPECT_EQ(summaries[1], (GoodsSummary{"G2", "G2", QStringLiteral("裤子"), "https://h/p.png"}));
  EXPECT_TRUE(GoodsService::decodeSummaries(
                  goodsEnvelope({QJsonObject{{"goodsCode", "G"}, {"goodsName", "n"}}}, 1))
                  .isEmpty());
  EXPECT_TRUE(GoodsService::decodeSummaries("not json").isEmpty());
}

TEST(GoodsService, DecodesPicturesWithTheirDefaults) {
  const QList<GoodsPicture> pictures = GoodsService::decodePictures(goodsEnvelope({
      QJsonObject{{"color_code", "C1"}, {"pic_url", "https://h/1.png"}, {"pic_type", 2}},
      QJsonObject{{"colorCode", "C2"},
                  {"picUrl", "https://h/2.png"},
                  {"colorName", "红"},
                  {"isMainColor", true}},
      QJsonObject{{"colorCode", "C3"}},
      QJsonObject{{"colorCode", "C4"}, {"picUrl", ""}},
  }));
  ASSERT_EQ(pictures.size(), 2);
  EXPECT_EQ(pictures[0].picType, QStringLiteral("2"));
  EXPECT_EQ(pictures[0].colorName, QStringLiteral("C1"));
  EXPECT_FALSE(pictures[0].isMainColor);
  EXPECT_TRUE(pictures[0].id.startsWith(QStringLiteral("C1_2_")));
  EXPECT_EQ(pictures[1].picType, QStringLiteral("1"));
  EXPECT_EQ(pictures[1].colorName, QStringLiteral("红"));
  EXPECT_TRUE(pictures[1].isMainColor);
}

class GoodsLookups : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    makeClient();
    goods = std::make_unique<GoodsService>(*client, *config, session);
  }

  template <typename T>
  Outcome<QList<T>> await(std::function<void(std::function<void(const Outcome<QList<T>>&)>)> call) {
    return awaitCompletion<Outcome<QList<T>>>(call).value_or(QList<T>());
  }

  Outcome<QList<GoodsSummary>> search(const QString& keyword) {
    return await<GoodsSummary>([&](auto done) { goods->searchGoods(keyword, done); });
  }

  QNetworkAccessManager session;
  std::unique_ptr<GoodsService> goods;
};

TEST_F(GoodsLookups, SearchesWithTheKeywordEncodedAndTheUsersHeaders) {
  fake.on(
      "GET", QStringLiteral("/client/goods/search"),
      FakeReply::raw(200, goodsEnvelope({QJsonObject{{"goodsCode", "G1"}, {"goodsName", "衬衫"}}}),
                     "application/json"));
  const auto result = search(QStringLiteral("白 衬衫&x=1"));
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(result.value().size(), 1);
  ASSERT_EQ(fake.requests().size(), 1);
  const auto request = fake.requests()[0];
  EXPECT_EQ(request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded),
            QStringLiteral("白 衬衫&x=1"));
  EXPECT_EQ(request.header("X-Union-Id"), QByteArray("union-1"));
  expectCommonHeaders(request, QString(), QStringLiteral("tenant-1"));
}

TEST_F(GoodsLookups, PutsTheProductCodeIntoThePathAsOneSegment) {
  EXPECT_TRUE(goods->picturesURL(QStringLiteral("A/B?c"))
                  ->toString(QUrl::FullyEncoded)
                  .endsWith(QStringLiteral("/client/goods/A%2FB%3Fc/pictures")));
  EXPECT_FALSE(goods->picturesURL(QStringLiteral("..")));
  fake.on("GET", QStringLiteral("/client/goods/*"),
          FakeReply::raw(
              200, goodsEnvelope({QJsonObject{{"colorCode", "C"}, {"picUrl", "https://h/p"}}}),
              "application/json"));
  const auto result =
      await<GoodsPicture>([&](auto done) { goods->fetchPictures(QStringLiteral("G 1"), done); });
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(result.value().size(), 1);
  EXPECT_EQ(fake.requests()[0].path, QStringLiteral("/client/goods/G 1/pictures"));
}

TEST_F(GoodsLookups, AnyStatusBut200IsAnErrorAndAFailedEnvelopeIsEmpty) {
  fake.on(
      "GET", QStringLiteral("/client/goods/search"),
      QList<FakeReply>{
          FakeReply::raw(201, goodsEnvelope({QJsonObject{{"goodsCode", "G"}, {"goodsName", "n"}}}),
                         "application/json"),
          FakeReply::raw(200, goodsEnvelope({}, 1), "application/json")});
  EXPECT_FALSE(search(QStringLiteral("a")).isOk());
  const auto failed = search(QStringLiteral("a"));
  ASSERT_TRUE(failed.isOk());
  EXPECT_TRUE(failed.value().isEmpty());
}

TEST_F(GoodsLookups, SendsNothingWhenNobodyIsSignedIn) {
  config->setUserUnionId(std::nullopt);
  const auto result = search(QStringLiteral("a"));
  ASSERT_TRUE(result.isOk());
  EXPECT_TRUE(result.value().isEmpty());
  EXPECT_TRUE(fake.requests().isEmpty());
}
