#include "api/ParamPanelPush.h"
#include "api/SceneHallCatalog.h"
#include "api/ServerlessAPIClient.h"

#include "core/JsonRead.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Item = ServerlessAPIClient::SceneHallCatalog::Item;
using SceneParam = ServerlessAPIClient::SceneHallCatalog::SceneParam;
using Option = SceneParam::Option;
using VisibleWhen = SceneParam::VisibleWhen;
using SceneSlot = ServerlessAPIClient::SceneHallCatalog::SceneSlot;
using SceneInput = ServerlessAPIClient::SceneHallCatalog::SceneInput;
using ParamPanelPush = ServerlessAPIClient::ParamPanelPush;

QJsonObject object(const char* json) {
  return JsonRead::parseObject(json).value();
}
QJsonValue list(const char* json) {
  return QJsonDocument::fromJson(json).array();
}

TEST(SceneHallItem, LightCardTakesTheDefaults) {
  const std::optional<Item> item = Item::fromJson(object(R"({"id":"s1","name":"海报"})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "s1");
  EXPECT_EQ(item->name, "海报");
  EXPECT_EQ(item->skill, "");
  EXPECT_EQ(item->desc, "");
  EXPECT_FALSE(item->examples);
  EXPECT_EQ(item->icon, "square.grid.2x2");
  EXPECT_FALSE(item->isExpert);
  EXPECT_FALSE(item->postAction);
  EXPECT_EQ(item->usage, 0);
  EXPECT_EQ(item->usageDays, 90);
  EXPECT_TRUE(item->inputs.isEmpty());
  EXPECT_TRUE(item->params.isEmpty());
  EXPECT_TRUE(item->sourceSlots.isEmpty());
  EXPECT_FALSE(item->promptRequired);
  EXPECT_FALSE(item->detailLoaded);
}

TEST(SceneHallItem, FullCardReadsEveryField) {
  const std::optional<Item> item = Item::fromJson(object(R"({
      "id":"s1","skill":"poster","name":"海报","category":"design","description":"短",
      "descriptionFull":"长","example":"例","examples":["a","b"],"output":"图片",
      "icon":"photo","isExpert":true,"postAction":true,"heat":7,"usageDays":30,
      "inputs":[{"label":"主题","required":true}],"locked":true,"expert":"e1",
      "expertScope":"team","source":"hub","capabilityId":"poster_design","iconUrl":"https://i/x.png",
      "params":[{"key":"size","control":"enum","options":[{"value":"a4"}]}],
      "paramsLead":"请选择","sourceImage":"https://i/s.png","promptHint":"描述一下",
      "promptRequired":true,"sourceSlots":[{"key":"img","label":"原图"}]})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->skill, "poster");
  EXPECT_EQ(item->category, "design");
  EXPECT_EQ(item->desc, "短");
  EXPECT_EQ(item->descFull, "长");
  EXPECT_EQ(item->example, "例");
  EXPECT_EQ(item->examples, (QStringList{"a", "b"}));
  EXPECT_EQ(item->output, "图片");
  EXPECT_EQ(item->icon, "photo");
  EXPECT_TRUE(item->isExpert);
  EXPECT_TRUE(item->postAction);
  EXPECT_EQ(item->usage, 7);
  EXPECT_EQ(item->usageDays, 30);
  ASSERT_EQ(item->inputs.size(), 1);
  EXPECT_EQ(item->inputs[0].label, "主题");
  EXPECT_TRUE(item->inputs[0].required);
  EXPECT_TRUE(item->locked);
  EXPECT_EQ(item->expert, "e1");
  EXPECT_EQ(item->expertScope, "team");
  EXPECT_EQ(item->source, "hub");
  EXPECT_EQ(item->capabilityId, "poster_design");
  EXPECT_EQ(item->iconUrl, "https://i/x.png");
  ASSERT_EQ(item->params.size(), 1);
  EXPECT_EQ(item->params[0].options, (QList<Option>{{"a4", "a4"}}));
  EXPECT_EQ(item->paramsLead, "请选择");
  EXPECT_EQ(item->sourceImage, "https://i/s.png");
  EXPECT_EQ(item->promptHint, "描述一下");
  EXPECT_TRUE(item->promptRequired);
  EXPECT_EQ(item->sourceSlots, (QList<SceneSlot>{{"img", "原图", true, ""}}));
  EXPECT_TRUE(item->detailLoaded);
}

TEST(SceneHallItem, RequiredKeysAndFallbacks) {
  struct Case {
    const char* json;
    bool kept;
    qint64 usage;
    bool detailLoaded;
    bool hasExamples;
  };
  const Case cases[] = {
      {R"({"id":"s1"})", false, 0, false, false},
      {R"({"name":"n"})", false, 0, false, false},
      {R"({"id":3,"name":"n"})", false, 0, false, false},
      {R"({"id":"","name":""})", true, 0, false, false},
      {R"({"id":"s","name":"n","heat":"9","usage":12})", true, 12, false, false},
      {R"({"id":"s","name":"n","heat":5,"usage":12})", true, 5, false, false},
      {R"({"id":"s","name":"n","usage":1.5,"usage30d":4})", true, 4, false, false},
      {R"({"id":"s","name":"n","params":null})", true, 0, true, false},
      {R"({"id":"s","name":"n","params":[]})", true, 0, true, false},
      {R"({"id":"s","name":"n","params":"x"})", true, 0, true, false},
      {R"({"id":"s","name":"n","examples":["a",1]})", true, 0, false, false},
      {R"({"id":"s","name":"n","examples":[]})", true, 0, false, true},
  };
  for (const Case& c : cases) {
    const std::optional<Item> item = Item::fromJson(object(c.json));
    ASSERT_EQ(item.has_value(), c.kept) << c.json;
    if (!item) continue;
    EXPECT_EQ(item->usage, c.usage) << c.json;
    EXPECT_EQ(item->detailLoaded, c.detailLoaded) << c.json;
    EXPECT_EQ(item->examples.has_value(), c.hasExamples) << c.json;
    EXPECT_TRUE(item->params.isEmpty()) << c.json;
  }
}

TEST(SceneHallItem, ListKeepsReadableCardsInOrder) {
  const QList<Item> items = Item::listFromJson(
      list(R"([{"id":"a","name":"A"},{"id":"b"},"junk",7,{"id":"c","name":"C"}])"));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].id, "a");
  EXPECT_EQ(items[1].id, "c");
  EXPECT_TRUE(Item::listFromJson(QJsonValue(QStringLiteral("items"))).isEmpty());
}

TEST(SceneParam, ReadsOrDropsEachParameter) {
  struct Case {
    const char* json;
    std::optional<SceneParam> expected;
  };
  SceneParam bare;
  bare.key = "size";
  bare.label = "size";
  bare.control = "enum";

  SceneParam full;
  full.key = "style";
  full.label = "风格";
  full.control = "multi";
  full.required = true;
  full.defaultValue = "flat";
  full.placeholder = "选一个";
  full.phrase = "用{style}风格";
  full.inSentence = false;
  full.wide = true;
  full.accept = {"image/png", "", "image/jpeg"};
  full.visibleWhen = VisibleWhen{"mode", {"pro", "max"}};
  full.options = {{"flat", "扁平"}, {"3d", "3d"}};

  const Case cases[] = {
      {R"({"key":"size","control":"enum"})", bare},
      {R"({"key":"style","label":"风格","control":"multi","required":true,"default":"flat",
           "placeholder":"选一个","phrase":"用{style}风格","inSentence":false,"wide":true,
           "accept":["image/png",3,"","image/jpeg"],
           "visibleWhen":{"key":"mode","in":["pro","",7,"max"]},
           "options":[{"value":"flat","label":"扁平"},{"value":""},{"label":"x"},{"value":"3d"},5]})",
       full},
      {R"({"key":"","control":"enum"})", std::nullopt},
      {R"({"control":"enum"})", std::nullopt},
      {R"({"key":"k","control":"slider"})", std::nullopt},
      {R"({"key":"k"})", std::nullopt},
      {R"({"key":"k","control":["enum"]})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SceneParam::fromJson(object(c.json)), c.expected) << c.json;
}

TEST(SceneParam, AcceptsEveryControlTheClientAnnounces) {
  for (const QString& control : ServerlessAPIClient::supportedParamControls) {
    const QJsonObject json{{"key", "k"}, {"control", control}};
    ASSERT_TRUE(SceneParam::fromJson(json)) << control.toStdString();
  }
}

TEST(SceneParamVisibleWhen, ReadsOnlyAUsableCondition) {
  struct Case {
    const char* json;
    std::optional<VisibleWhen> expected;
  };
  const Case cases[] = {
      {R"({"v":{"key":"mode","in":["a","b"]}})", VisibleWhen{"mode", {"a", "b"}}},
      {R"({"v":{"key":"mode","in":["","a",""]}})", VisibleWhen{"mode", {"a"}}},
      {R"({"v":{"key":"mode","in":[]}})", std::nullopt},
      {R"({"v":{"key":"mode","in":[""]}})", std::nullopt},
      {R"({"v":{"key":"","in":["a"]}})", std::nullopt},
      {R"({"v":{"in":["a"]}})", std::nullopt},
      {R"({"v":{"key":"mode","in":"a"}})", std::nullopt},
      {R"({"v":["mode"]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VisibleWhen::fromJson(object(c.json).value("v")), c.expected) << c.json;
}

TEST(SceneSlotAndInput, RequiredKeysAndDefaults) {
  EXPECT_EQ(
      SceneSlot::listFromJson(list(R"([
                {"key":"a","label":"A"},
                {"key":"b","label":"B","required":false,"hint":"可选"},
                {"key":"","label":"C"},{"key":"d","label":""},{"key":"e"},{"label":"F"},
                {"key":"g","label":"G","required":"no"}])")),
      (QList<SceneSlot>{{"a", "A", true, ""}, {"b", "B", false, "可选"}, {"g", "G", true, ""}}));

  const QList<SceneInput> inputs = SceneInput::listFromJson(
      list(R"([{"label":"主题"},{"label":"","required":true},{"required":true},
               {"label":"风格","required":true}])"));
  ASSERT_EQ(inputs.size(), 2);
  EXPECT_EQ(inputs[0].label, "主题");
  EXPECT_FALSE(inputs[0].required);
  EXPECT_EQ(inputs[1].label, "风格");
  EXPECT_TRUE(inputs[1].required);
}

TEST(SceneHallCatalog, ReadsAPage) {
  const SceneHallCatalog page = SceneHallCatalog::fromJson(object(R"({
      "categories":[{"key":"all","label":"全部","count":12,"color":"#fff"},{"key":"","label":""},
                    {"label":"no key"},{"key":"k","label":"L","count":"3","color":1}],
      "items":[{"id":"a","name":"A"},{"name":"no id"}],
      "nextCursor":60,"total":99})"));
  ASSERT_EQ(page.categories.size(), 3);
  EXPECT_EQ(page.categories[0].key, "all");
  EXPECT_EQ(page.categories[0].count, 12);
  EXPECT_EQ(page.categories[0].color, "#fff");
  EXPECT_EQ(page.categories[1].key, "");
  EXPECT_EQ(page.categories[2].count, 0);
  EXPECT_FALSE(page.categories[2].color);
  ASSERT_EQ(page.items.size(), 1);
  EXPECT_EQ(page.nextCursor, 60);
  EXPECT_EQ(page.total, 99);
}

TEST(SceneHallCatalog, TotalDefaultsToTheCardsThatWereRead) {
  const SceneHallCatalog page = SceneHallCatalog::fromJson(object(
      R"({"items":[{"id":"a","name":"A"},{"id":"b"},{"id":"c","name":"C"}],"nextCursor":"5"})"));
  EXPECT_EQ(page.total, 2);
  EXPECT_FALSE(page.nextCursor);
  EXPECT_TRUE(page.categories.isEmpty());
}

TEST(ParamPanelPush, ReadsOrRejectsAPanel) {
  struct Case {
    const char* json;  // nullptr: no object at all
    bool accepted;
    QMap<QString, QString> prefilled;
    QString message;
  };
  const Case cases[] = {
      {nullptr, false, {}, ""},
      {"{}", false, {}, ""},
      {R"({"skill":""})", false, {}, ""},
      {R"({"skill":7})", false, {}, ""},
      {R"({"prefilled":{"a":"b"}})", false, {}, ""},
      {R"({"skill":"poster"})", true, {}, ""},
      {R"({"skill":"poster","prefilled":"x","message":3})", true, {}, ""},
      {R"({"skill":"poster","message":"填好了","prefilled":{"city":"杭州","n":3,"r":2.5,
           "on":true,"none":null,"list":[1,"a"],"obj":{"k":1}}})",
       true,
       {{"city", "杭州"},
        {"n", "3"},
        {"r", "2.5"},
        {"on", "true"},
        {"none", "null"},
        {"list", R"([1,"a"])"},
        {"obj", R"({"k":1})"}},
       "填好了"},
  };
  for (const Case& c : cases) {
    const std::optional<QJsonObject> json =
        c.json ? std::optional<QJsonObject>(object(c.json)) : std::nullopt;
    const std::optional<ParamPanelPush> panel = ParamPanelPush::init(json);
    ASSERT_EQ(panel.has_value(), c.accepted) << (c.json ? c.json : "none");
    if (!panel) continue;
    EXPECT_EQ(panel->skill, "poster");
    EXPECT_EQ(panel->prefilled, c.prefilled) << c.json;
    EXPECT_EQ(panel->message, c.message) << c.json;
  }
}

SceneParam param(const QString& key, const QString& defaultValue = {},
                 std::optional<VisibleWhen> visibleWhen = std::nullopt) {
  SceneParam p;
  p.key = key;
  p.label = key;
  p.control = QStringLiteral("enum");
  p.defaultValue = defaultValue;
  p.visibleWhen = std::move(visibleWhen);
  return p;
}

QStringList keys(const QList<SceneParam>& params) {
  QStringList result;
  for (const SceneParam& p : params) result.append(p.key);
  return result;
}

TEST(MakeParamFields, ShowsParametersByTheirControllingValue) {
  const QList<SceneParam> params = {
      param("mode", "basic"),
      param("detail", {}, VisibleWhen{"mode", {"pro"}}),
      param("orphan", {}, VisibleWhen{"missing", {"x"}}),
      param("extra", {}, VisibleWhen{"detail", {"deep"}}),
  };
  struct Case {
    QHash<QString, QStringList> values;
    QStringList shown;
  };
  const Case cases[] = {
      {{}, {"mode", "orphan"}},
      {{{"mode", {"pro"}}}, {"mode", "detail", "orphan"}},
      {{{"mode", {"", "pro", "basic"}}}, {"mode", "detail", "orphan"}},
      {{{"mode", {"", ""}}}, {"mode", "orphan"}},
      // The controlling parameter's own visibility plays no part.
      {{{"detail", {"deep"}}}, {"mode", "orphan", "extra"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys(SceneParam::makeParamFields(params, c.values)), c.shown)
        << c.shown.join(',').toStdString();
}

TEST(MakeParamFields, AllEmptyValuesFallBackToTheDefault) {
  const QList<SceneParam> params = {param("mode", "pro"),
                                    param("detail", {}, VisibleWhen{"mode", {"pro"}})};
  EXPECT_EQ(keys(SceneParam::makeParamFields(params, {{"mode", {"", ""}}})),
            (QStringList{"mode", "detail"}));
}

}  // namespace
