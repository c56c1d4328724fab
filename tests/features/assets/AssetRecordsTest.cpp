// The library's records, folder filter, route rule and page paths, as tables of the cases
// their readers and rules must answer.
#include "core/AssetItem.h"
#include "features/assets/AssetLibraryPaths.h"
#include "features/assets/AssetRecords.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(AssetRecordsTest, ABareItemTakesEveryDefault) {
  const std::optional<AssetItem> item =
      AssetItem::fromJSON({{"id", 5}, {"kind", "image"}, {"refId", "r"}, {"folderId", ""}});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "");
  EXPECT_EQ(item->category, "image");
  EXPECT_EQ(item->thumbUrl, std::nullopt);
  EXPECT_EQ(item->outputUrl, std::nullopt);
  EXPECT_EQ(item->folderId, QString(""));
  EXPECT_FALSE(item->attachable || item->deletable || item->renamable);
  EXPECT_EQ(item->liveLinks, 0);
  EXPECT_FALSE(AssetItem::fromJSON({{"id", 7}, {"kind", "image"}}));
}

TEST(AssetRecordsTest, CategoriesUsageAndFoldersReadLeniently) {
  struct CategoryCase {
    QJsonObject json;
    std::optional<AssetCategory> expected;
  };
  const CategoryCase categories[] = {
      {{{"key", "video"}}, AssetCategory{"video", "视频", 0}},
      {{{"key", "poster"}, {"count", 2}}, AssetCategory{"poster", "poster", 2}},
      {{{"key", "video"}, {"label", "我的视频"}, {"count", "3"}},
       AssetCategory{"video", "我的视频", 0}},
      {{{"label", "视频"}}, std::nullopt},
  };
  for (const CategoryCase& c : categories)
    EXPECT_EQ(AssetCategory::fromJSON(c.json), c.expected)
        << c.json.value("key").toString().toStdString();

  EXPECT_EQ(AssetUsage::fromJSON({{"quotaBytes", 10}}), std::nullopt);
  const std::optional<AssetUsage> usage = AssetUsage::fromJSON(
      {{"usedBytes", 12.7},
       {"quotaBytes", 1.9e9},
       {"byCategoryBytes", QJsonArray{QJsonObject{{"key", "image"}, {"bytes", 4}},
                                      QJsonObject{{"bytes", 9}}, "text"}}});
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->usedBytes, 12);
  EXPECT_EQ(usage->quotaBytes, 1900000000);
  EXPECT_EQ(usage->unmeasuredCount, 0);
  EXPECT_EQ(usage->byCategory, (QList<AssetCategoryBytes>{{"image", "图片", 4}}));
  EXPECT_EQ(AssetUsage::fromJSON({{"usedBytes", 1}, {"byCategoryBytes", "x"}})->byCategory,
            QList<AssetCategoryBytes>{});

  EXPECT_EQ(AssetFolder::fromJSON({{"id", "f1"}, {"name", "海报"}, {"count", 3}}),
            (AssetFolder{"f1", "海报", 3, ""}));
  EXPECT_EQ(AssetFolder::fromJSON({{"id", "f1"}}), std::nullopt);
  EXPECT_EQ(AssetFolder::fromJSON({{"id", 1}, {"name", "n"}}), std::nullopt);

  EXPECT_EQ(AssetFolderFilter::all().queryValue(), std::nullopt);
  EXPECT_EQ(AssetFolderFilter::unfiled().queryValue(), QString("none"));
  EXPECT_EQ(AssetFolderFilter::folder("f1").queryValue(), QString("f1"));
}

TEST(AssetRecordsTest, RoutesFollowTheKindAndTheAddresses) {
  using Case = AssetPreviewRoute::Case;
  struct Row {
    QString kind;
    std::optional<QString> thumb;
    std::optional<QString> file;
    AssetPreviewRoute expected;
  };
  const QString h = "https://h/f";
  const Row rows[] = {
      {"image", std::nullopt, std::nullopt, {Case::refuse, "产物文件地址暂时取不到"}},
      {"image", std::nullopt, QString(""), {Case::refuse, "产物文件地址暂时取不到"}},
      {"image", std::nullopt, h, {Case::image, {}}},
      {"file", QString("https://h/t.png"), h, {Case::image, {}}},
      {"file", std::nullopt, h, {Case::download, {}}},
      {"file", QString(""), h, {Case::download, {}}},
      {"music", std::nullopt, h, {Case::stream, {}}},
      {"video", std::nullopt, h, {Case::stream, {}}},
      {"audio", std::nullopt, h, {Case::stream, {}}},
      {"doc", std::nullopt, std::nullopt, {Case::cloudDoc, {}}},
      {"report", std::nullopt, std::nullopt, {Case::report, {}}},
      {"canvas", std::nullopt, h, {Case::refuse, "画布请到「设计 → 画布」里打开"}},
      {"ppt", std::nullopt, h, {Case::refuse, "这类产物暂不支持在客户端打开"}},
      {"clip", std::nullopt, h, {Case::refuse, "这类产物暂不支持在客户端打开"}},
      {"Image", std::nullopt, h, {Case::refuse, "这类产物暂不支持在客户端打开"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AssetPreviewRoute::resolve(row.kind, row.thumb, row.file), row.expected)
        << row.kind.toStdString() << " " << row.file.value_or("-").toStdString();
  EXPECT_EQ((AssetPreviewRoute{Case::refuse, "x"}).logText(), "refuse(\"x\")");
  EXPECT_EQ((AssetPreviewRoute{Case::cloudDoc, {}}).logText(), "cloudDoc");
}

TEST(AssetRecordsTest, KindsKeepTheirOrderAndLabels) {
  QStringList raws;
  for (AssetKind kind : AssetKinds::all()) raws << AssetKinds::raw(kind);
  EXPECT_EQ(raws, (QStringList{"image", "video", "music", "audio", "doc", "ppt", "canvas", "report",
                               "clip", "file"}));
  EXPECT_EQ(AssetKinds::fromRaw("Image"), std::nullopt);
  EXPECT_TRUE(AssetKinds::isFileBacked("file"));
  EXPECT_FALSE(AssetKinds::isFileBacked("doc"));
  EXPECT_EQ(assetKindLabel("report"), "报告页");
}

TEST(AssetLibraryPathsTest, OnlyListedOptionsReachThePageEncodedAsThePageReadsThem) {
  using Options = QMap<QString, QString>;
  struct Row {
    Options options;
    QString path;
  };
  const Row rows[] = {
      {{}, "/assetLibrary"},
      {{{"sort", "newest"}, {"category", "图片 新"}}, "/assetLibrary?category=图片%20新"},
      {{{"inboxtab", "shared"}}, "/assetLibrary"},
      {{{"inbox", "1"}, {"inboxtab", "shared"}, {"folder", "f 1"}},
       "/assetLibrary?folder=f%201&inbox=1&inboxtab=shared"},
      {{{"inbox", "1"}, {"inboxtab", "Shared"}}, "/assetLibrary?inbox=1"},
      {{{"inbox", "true"}}, "/assetLibrary"},
      {{{"sort", "title"}, {"category", ""}, {"folder", "a/b?c&d=é"}},
       "/assetLibrary?sort=title&folder=a%2Fb%3Fc%26d%3Dé"},
      {{{"category", "x-y.z_~+%"}}, "/assetLibrary?category=x-y.z_~%2B%25"},
      {{{"category", "😀"}}, "/assetLibrary?category=%F0%9F%98%80"},
      {{{"category", "第①期Ⅻ٣"}}, "/assetLibrary?category=第%E2%91%A0期%E2%85%AB٣"},
      {{{"other", "1"}, {"sort", "oldest"}}, "/assetLibrary?sort=oldest"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AssetLibraryPaths::assetLibraryWebPath(row.options), row.path)
        << row.path.toStdString();
  EXPECT_EQ(AssetLibraryPaths::optionsOfLinkItems({{"a", "1"}, {"a", "2"}, {"b", QString()}}),
            (Options{{"a", "2"}}));
}

}  // namespace
