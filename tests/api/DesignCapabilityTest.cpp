#include "api/DesignCapability.h"
#include "api/DesignCapabilityList.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(DesignCapability, BuiltinTableHasItsFixedShape) {
  const QList<DesignCapability>& table = DesignCapability::builtinTable();
  ASSERT_EQ(table.size(), 58);
  QSet<QString> ids;
  QStringList groups;
  QMap<QString, int> rowsPerGroup;
  int needingImage = 0;
  for (const DesignCapability& row : table) {
    ids.insert(row.id);
    if (!groups.contains(row.groupName)) groups.append(row.groupName);
    ++rowsPerGroup[row.groupName];
    needingImage += row.needsImage1 ? 1 : 0;
  }
  EXPECT_EQ(ids.size(), 58);
  EXPECT_EQ(needingImage, 47);
  EXPECT_EQ(groups, (QStringList{"通用工具", "商品图生产", "企划设计", "营销设计", "视频生成",
                                 "音乐生成", "音频生成"}));
  EXPECT_EQ(rowsPerGroup.value("通用工具"), 7);
  EXPECT_EQ(rowsPerGroup.value("商品图生产"), 10);
  EXPECT_EQ(rowsPerGroup.value("企划设计"), 19);
  EXPECT_EQ(rowsPerGroup.value("营销设计"), 7);
  EXPECT_EQ(rowsPerGroup.value("视频生成"), 12);
  EXPECT_EQ(rowsPerGroup.value("音乐生成"), 2);
  EXPECT_EQ(rowsPerGroup.value("音频生成"), 1);
  EXPECT_EQ(table.first(), (DesignCapability{"background_removal", "AI抠图", "通用工具", true}));
  EXPECT_EQ(table[13], (DesignCapability{"product_detail_page", "商品详情页", "商品图生产", true}));
  EXPECT_EQ(table.last(), (DesignCapability{"audio_generation", "音频生成", "音频生成", false}));
}

TEST(DesignCapability, BuiltinKeepsTheGivenNamesAndTheTablesFlag) {
  struct Case {
    const char* id;
    std::optional<DesignCapability> expected;
  };
  const Case cases[] = {
      {"text_to_image", DesignCapability{"text_to_image", "我的名字", "我的组", false}},
      {"background_removal", DesignCapability{"background_removal", "我的名字", "我的组", true}},
      {"Background_Removal", std::nullopt},
      {"background_removal ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesignCapability::builtin(c.id, "我的名字", "我的组"), c.expected) << c.id;
}

TEST(DesignCapabilityList, WalksScenesAndToolsInOrder) {
  const QJsonArray scenes = QJsonDocument::fromJson(R"([
      {"name":"商品","tools":[{"capability":"white_background","name":"白底"},
                              {"capability":"unknown_tool","name":"未知"}]},
      {"tools":[{"capability":"poster_design","name":"海报"}]},
      {"name":"坏","tools":[{"capability":"video_360","name":"x"},"junk"]},
      {"name":"无工具"},
      {"name":"缺名","tools":[{"capability":"video_360"},{"name":"无 id"},{"capability":1,"name":"n"}]}
  ])")
                                .array();
  QList<QJsonObject> objects;
  for (const QJsonValue& scene : scenes) objects.append(scene.toObject());
  const DesignCapabilityList list = DesignCapabilityList::fromScenes(objects);
  EXPECT_EQ(list.capabilities, (QList<DesignCapability>{{"white_background", "白底", "商品", true},
                                                        {"poster_design", "海报", "", false}}));
  EXPECT_EQ(list.toolCount, 6);
}

}  // namespace
