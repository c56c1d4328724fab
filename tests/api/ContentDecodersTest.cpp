#include "api/GeneratedImageResult.h"
#include "api/InputAssistResult.h"
#include "api/WorkflowPanelOptions.h"

#include "core/JsonRead.h"

#include <gtest/gtest.h>

namespace {

QJsonObject replyObject(const char* json) {
  return JsonRead::parseObject(json).value();
}

TEST(GeneratedImageResult, ReadsTheImageOfAReply) {
  struct Case {
    const char* json;
    std::optional<GeneratedImageResult> expected;
  };
  const QUrl oss(QStringLiteral("https://oss.example/i.png"));
  const Case cases[] = {
      {R"({"oss_url":"https://oss.example/i.png"})",
       GeneratedImageResult{"image/jpeg", oss, std::nullopt}},
      {R"({"oss_url":"https://oss.example/i.png","image_base64":"aGk=","mime_type":"image/png"})",
       GeneratedImageResult{"image/png", oss, std::nullopt}},
      {R"({"oss_url":"not a url","image_base64":"aGk="})",
       GeneratedImageResult{"image/jpeg", std::nullopt, QByteArray("hi")}},
      {R"({"oss_url":7,"image_base64":"aGk=","mime_type":5})",
       GeneratedImageResult{"image/jpeg", std::nullopt, QByteArray("hi")}},
      {R"({"oss_url":"http://oss.example/i.png"})",
       GeneratedImageResult{"image/jpeg", QUrl("http://oss.example/i.png"), std::nullopt}},
      // Only the web's own schemes: an address of another kind would have the app read a local
      // file or whatever its handler serves.
      {R"({"oss_url":"file:///etc/passwd","image_base64":"aGk="})",
       GeneratedImageResult{"image/jpeg", std::nullopt, QByteArray("hi")}},
      {R"({"oss_url":"data:image/png;base64,aGk="})", std::nullopt},
      {R"({"oss_url":"ftp://oss.example/i.png"})", std::nullopt},
      {R"({"oss_url":"https:///i.png"})", std::nullopt},
      {R"({"oss_url":"/relative/i.png"})", std::nullopt},
      {R"({"image_base64":"aGk*"})", std::nullopt},
      {R"({"image_base64":"aGk"})", std::nullopt},
      {R"({"oss_url":""})", std::nullopt},
      {R"({"mime_type":"image/png"})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GeneratedImageResult::fromJson(replyObject(c.json)), c.expected) << c.json;
}

TEST(InputAssistResult, ReadsFieldsLeniently) {
  const InputAssistResult result = InputAssistResult::fromJson(replyObject(R"({
      "intent":"make_poster","matched_skill":"poster","question":"哪个城市？",
      "optimized_text":"做一张杭州海报",
      "missing_fields":[{"name":"city","label":""},{"label":"无名"},{"name":"date","label":"日期"}],
      "filled_fields":[{"name":"style","label":"风格","value":"flat"},{"name":"n","value":3}],
      "panel":{"skill":"poster","prefilled":{"city":"杭州"}}})"));
  EXPECT_EQ(result.intent, "make_poster");
  EXPECT_EQ(result.matchedSkill, "poster");
  EXPECT_EQ(result.question, "哪个城市？");
  EXPECT_EQ(result.optimizedText, "做一张杭州海报");
  EXPECT_EQ(result.missingFields,
            (QList<InputAssistMissingField>{{"city", "city"}, {"date", "日期"}}));
  EXPECT_EQ(result.filledFields,
            (QList<InputAssistField>{{"style", "风格", "flat"}, {"n", "n", ""}}));
  ASSERT_TRUE(result.panel);
  EXPECT_EQ(result.panel->skill, "poster");
  EXPECT_EQ(result.panel->prefilled.value("city"), "杭州");
}

TEST(InputAssistResult, MistypedValuesGiveEmptyFields) {
  for (const char* json : {
           R"({})",
           R"({"intent":1,"matched_skill":null,"missing_fields":{"name":"x"},
               "filled_fields":[{"name":"a"},"junk"],"panel":"poster"})",
           R"({"panel":{"skill":""}})",
       }) {
    const InputAssistResult result = InputAssistResult::fromJson(replyObject(json));
    EXPECT_EQ(result.intent, "") << json;
    EXPECT_EQ(result.matchedSkill, "") << json;
    EXPECT_TRUE(result.missingFields.isEmpty()) << json;
    EXPECT_TRUE(result.filledFields.isEmpty()) << json;
    EXPECT_FALSE(result.panel) << json;
  }
}

TEST(WorkflowPanelOptions, ReadsOptionsAndDefaults) {
  const WorkflowPanelOptions options = WorkflowPanelOptions::fromJson(replyObject(R"({
      "needsLogin":true,
      "options":{"shop":[{"value":"s1","label":"一店"},{"value":"s2"},{"label":"无值"}],
                 "empty":[{"label":"无值"}],"mixed":[{"value":"m"},3],"text":"x"},
      "defaults":{"shop":"s1","blank":"","num":3}})"));
  EXPECT_TRUE(options.needsLogin);
  EXPECT_EQ(options.options,
            (QMap<QString, QList<SceneParamOption>>{{"shop", {{"s1", "一店"}, {"s2", "s2"}}}}));
  EXPECT_EQ(options.defaults, (QMap<QString, QString>{{"shop", "s1"}}));

  EXPECT_EQ(WorkflowPanelOptions::fromJson(replyObject(R"({"needsLogin":"yes","options":[]})")),
            WorkflowPanelOptions());
}

}  // namespace
