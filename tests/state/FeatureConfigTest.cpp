#include "state/FeatureConfigService.h"

#include "core/JsonRead.h"

#include <gtest/gtest.h>

namespace {

std::optional<FeatureConfig> decode(const char* json) {
  return FeatureConfigService::decodeReply(JsonRead::parseObject(json).value_or(QJsonObject()));
}

TEST(FeatureConfigService, DefaultsAnswerUnnamedFlags) {
  int off = 0;
  for (FeatureKey key : kAllFeatureKeys) {
    const bool enabled = FeatureConfigService::isEnabled(key, FeatureConfig::empty());
    EXPECT_EQ(enabled, featureKeyDefault(key)) << featureKeyText(key).toStdString();
    off += !enabled;
  }
  EXPECT_EQ(off, 4);
  EXPECT_FALSE(FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, {}));
  EXPECT_TRUE(FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, {}));
}

TEST(FeatureConfigService, FlagsTakeBooleansAndIntegersOnly) {
  const auto config = decode(
      R"({"code":0,"data":{"tab_canvas":1,"tab_office":false,"tab_data":"on","tab_pattern":0.5}})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->features, (QMap<QString, bool>{{"tab_canvas", true}, {"tab_office", false}}));
  EXPECT_TRUE(FeatureConfigService::isEnabled(FeatureKey::tabCanvas, *config));
  EXPECT_FALSE(FeatureConfigService::isEnabled(FeatureKey::tabOffice, *config));
  EXPECT_TRUE(FeatureConfigService::isEnabled(FeatureKey::tabData, *config));
  EXPECT_FALSE(FeatureConfigService::isEnabled(FeatureKey::tabPattern, *config));
  EXPECT_TRUE(FeatureConfigService::isEnabled(FeatureKey::tabPattern,
                                              *decode(R"({"code":0,"data":{"tab_pattern":2}})")));
}

TEST(FeatureConfigService, StringConfigsPromptsAndSuggestions) {
  const auto config = decode(R"({"code":0,"data":{},
      "string_configs":{"travel_system_prompt":"p","n":3,
        "design_quick_prompts":{"poster":["a","b"],"bad":"x"}},
      "starter_suggestions":["s1","s2"]})");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->features.isEmpty());
  EXPECT_EQ(config->stringConfigs, (QMap<QString, QString>{{"travel_system_prompt", "p"}}));
  EXPECT_EQ(config->designQuickPrompts, (QMap<QString, QStringList>{{"poster", {"a", "b"}}}));
  EXPECT_EQ(config->starterSuggestions, QStringList({"s1", "s2"}));

  const auto asString =
      decode(R"({"code":0,"data":{},"string_configs":{"design_quick_prompts":"t"}})");
  EXPECT_EQ(asString->stringConfigs.value("design_quick_prompts"), "t");
}

TEST(FeatureConfigService, RejectedReplies) {
  for (const char* json : {R"({"code":"0","data":{}})", R"({"code":0})", R"({"code":1,"data":{}})",
                           R"({"code":0,"data":[]})", R"({})", "[]"}) {
    EXPECT_FALSE(decode(json)) << json;
  }
}

TEST(FeatureConfig, CacheFormRoundTripsAndReadsLeniently) {
  FeatureConfig config;
  config.features = {{"tab_canvas", true}};
  config.stringConfigs = {{"k", "v"}};
  config.designQuickPrompts = {{"g", {"a"}}};
  config.starterSuggestions = {"s"};
  EXPECT_EQ(FeatureConfig::fromCacheData(config.toCacheData()), config);

  const auto partial = FeatureConfig::fromCacheData(R"({"features":{"tab_office":false}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->features.value("tab_office", true), false);
  EXPECT_TRUE(partial->stringConfigs.isEmpty());
  EXPECT_TRUE(partial->starterSuggestions.isEmpty());
  EXPECT_FALSE(FeatureConfig::fromCacheData("[1]"));
  EXPECT_FALSE(FeatureConfig::fromCacheData("not json"));
}

}  // namespace
