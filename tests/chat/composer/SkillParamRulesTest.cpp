#include "chat/composer/SkillParamRules.h"

#include <gtest/gtest.h>

using namespace SkillParamRules;

namespace {

SceneParam ruleParam(const QString& key, const QString& control, bool required = false) {
  SceneParam made;
  made.key = key;
  made.label = key.toUpper();
  made.control = control;
  made.required = required;
  return made;
}

SceneParam ruleWithOptions(SceneParam made, const QStringList& labels) {
  for (const QString& label : labels) made.options.append({label + QStringLiteral("-v"), label});
  return made;
}

QStringList ruleRowKeys(const QList<QList<SceneParam>>& rows) {
  QStringList out;
  for (const QList<SceneParam>& row : rows) {
    QStringList keys;
    for (const SceneParam& p : row) keys.append(p.key);
    out.append(keys.join(u','));
  }
  return out;
}

const QDateTime kRulesNow(QDate(2026, 3, 10), QTime(15, 42, 17));

}  // namespace

TEST(SkillParamRules, EveryControlTextHasItsControl) {
  const QList<std::pair<QString, ControlKind>> cases = {
      {"enum", ControlKind::enumeration},  {"enum_dynamic", ControlKind::dynamicEnum},
      {"datetime", ControlKind::dateTime}, {"time", ControlKind::time},
      {"multi", ControlKind::multi},       {"text", ControlKind::text},
      {"file", ControlKind::file},         {"number", ControlKind::fallback},
      {"Enum", ControlKind::fallback},     {"", ControlKind::fallback}};
  for (const auto& [control, kind] : cases)
    EXPECT_EQ(controlKind(control), kind) << control.toStdString();
}

TEST(SkillParamRules, ShortEnumsAreChipsAndOthersDropDowns) {
  const struct {
    const char* name;
    SceneParam ruleParam;
    bool compact;
  } cases[] = {
      {"five short",
       ruleWithOptions(ruleParam("a", "enum"),
                   {"一二三四五", "一二三四五", "一二三四五", "一二三四", "一"}),
       true},
      {"five adding to 25",
       ruleWithOptions(ruleParam("a", "enum"),
                   {"一二三四五", "一二三四五", "一二三四五", "一二三四五", "一二三四五"}),
       false},
      {"six short", ruleWithOptions(ruleParam("a", "enum"), {"a", "b", "c", "d", "e", "f"}), false},
      {"no options", ruleParam("a", "enum"), false},
      {"an 11-character label", ruleWithOptions(ruleParam("a", "enum"), {"一二三四五六七八九十一"}), false},
      {"emoji count once",
       ruleWithOptions(
           ruleParam("a", "enum"),
           {"👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"}),
       true},
      {"multi is never compact", ruleWithOptions(ruleParam("a", "multi"), {"a"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCompactEnum(c.ruleParam), c.compact) << c.name;
}

TEST(SkillParamRules, RowsKeepOwnRowsInPlaceThenDatesThenWideOnes) {
  SceneParam wideMulti = ruleWithOptions(ruleParam("wm", "multi"), {"x"});
  wideMulti.wide = true;
  SceneParam wideDate = ruleParam("wd", "datetime");
  wideDate.wide = true;
  const QList<SceneParam> params = {ruleParam("t1", "text"),
                                    ruleParam("d1", "datetime"),
                                    ruleParam("t2", "number"),
                                    ruleWithOptions(ruleParam("m", "multi"), {"x"}),
                                    wideMulti,
                                    ruleWithOptions(ruleParam("c", "enum"), {"是", "否"}),
                                    ruleParam("tm", "time"),
                                    ruleParam("f", "file"),
                                    wideDate};
  EXPECT_EQ(ruleRowKeys(layoutRows(params)), (QStringList{"t1,t2", "m", "c", "f", "d1,tm", "wm", "wd"}));
  EXPECT_TRUE(layoutRows({}).isEmpty());
  EXPECT_TRUE(rowStandsAlone({wideDate}));
  EXPECT_FALSE(rowStandsAlone({ruleParam("t1", "text")}));
  EXPECT_EQ(gridColumns(175), 1);
  EXPECT_EQ(gridColumns(362), 2);
  EXPECT_EQ(gridColumns(361), 1);
}

TEST(SkillParamRules, ChipsAndMenusWriteTheStoredForms) {
  ParamValues values;
  const SceneParam optional = ruleWithOptions(ruleParam("o", "enum"), {"甲", "乙"});
  const SceneParam required = ruleWithOptions(ruleParam("r", "enum", true), {"甲", "乙"});
  toggleSingleOption(values, optional, false, "甲-v");
  EXPECT_EQ(values.value("o"), QStringList{"甲-v"});
  toggleSingleOption(values, optional, true, "甲-v");
  EXPECT_EQ(values.value("o"), QStringList());
  EXPECT_TRUE(values.contains("o"));
  toggleSingleOption(values, required, true, "甲-v");
  EXPECT_EQ(values.value("r"), QStringList{"甲-v"});
  EXPECT_EQ(enumChipHelpText(optional, optional.options[0]), QStringLiteral("甲（再点一次取消）"));
  EXPECT_EQ(enumChipHelpText(required, required.options[0]), QStringLiteral("甲"));

  const SceneParam multi = ruleWithOptions(ruleParam("m", "multi"), {"A", "B"});
  toggleMultiOption(values, multi, "B");
  toggleMultiOption(values, multi, "A");
  toggleMultiOption(values, multi, "B");
  EXPECT_EQ(values.value("m"), QStringList{"A"});

  pickOption(values, ruleParam("t", "text"), "  ");
  EXPECT_EQ(values.value("t"), QStringList{"  "});
  pickOption(values, ruleParam("t", "text"), "");
  EXPECT_EQ(values.value("t"), QStringList());
  EXPECT_EQ(menuEntries(optional, optional.options).first().label, QStringLiteral("不指定"));
  EXPECT_EQ(menuEntries(required, {}).first().label, QStringLiteral("请选择"));
  EXPECT_EQ(textPlaceholder(ruleParam("t", "text"), ControlKind::text), QStringLiteral("填写T"));
  EXPECT_EQ(textPlaceholder(ruleParam("n", "number"), ControlKind::fallback), QStringLiteral("N"));
}

TEST(SkillParamRules, DatesAndTimesReadAndWriteToTheMinute) {
  const QList<std::pair<QString, std::optional<QTime>>> times = {
      {" 9:05\t", QTime(9, 5)},   {"18:30", QTime(18, 30)},
      {"07:15:59", QTime(7, 15)}, {"2026-01-02 21:40:00", QTime(21, 40)},
      {"soon", std::nullopt},     {"", std::nullopt}};
  for (const auto& [text, time] : times) {
    const std::optional<QDateTime> read = parseTimeValue(text, kRulesNow);
    ASSERT_EQ(read.has_value(), time.has_value()) << text.toStdString();
    if (read) {
      EXPECT_EQ(read->date(), kRulesNow.date());
      EXPECT_EQ(read->time(), *time);
    }
  }
  EXPECT_EQ(pickerDate("garbage", ControlKind::dateTime, kRulesNow),
            QDateTime(kRulesNow.date(), QTime(9, 0)));
  EXPECT_EQ(pickerDate("2026-05-01", ControlKind::dateTime, kRulesNow),
            QDateTime(QDate(2026, 5, 1), QTime(0, 0)));

  ParamValues values;
  setDateValue(values, ruleParam("d", "datetime"), QDateTime(QDate(2026, 4, 2), QTime(8, 7, 45)),
               ControlKind::dateTime);
  EXPECT_EQ(values.value("d"), QStringList{"2026-04-02 08:07:00"});
  setDateValue(values, ruleParam("t", "time"), QDateTime(QDate(2026, 4, 2), QTime(8, 7, 45)),
               ControlKind::time);
  EXPECT_EQ(values.value("t"), QStringList{"08:07"});
  EXPECT_TRUE(showsDateClearButton(ruleParam("t", "time"), values));
  EXPECT_FALSE(showsDateClearButton(ruleParam("t", "time", true), values));
  EXPECT_FALSE(showsDateClearButton(ruleParam("x", "time"), values));
}

TEST(SkillParamRules, TheMissingLineNamesSlotsThenParameters) {
  ForcedSkill skill;
  skill.sourceSlots = {{"face", "人像", true, {}}, {"bg", "背景", false, {}}};
  SceneParam hidden = ruleParam("depth", "text", true);
  hidden.visibleWhen = SceneParam::VisibleWhen{"mode", {"deep"}};
  skill.params = {ruleParam("title", "text", true), hidden, ruleParam("note", "text")};
  EXPECT_EQ(missingSummary(skill, {}, {}), QStringLiteral("还差：人像、TITLE 等 3 项"));
  EXPECT_EQ(missingSummary(skill, {{"title", {"x"}}}, {}), QStringLiteral("还差：人像、DEPTH"));
  EXPECT_EQ(missingSummary(skill, {{"title", {"x"}}, {"depth", {"y"}}}, {"face"}), std::nullopt);
  EXPECT_EQ(materialStatusText(0), QStringLiteral("不选就用本会话里最近一张图"));
  EXPECT_EQ(materialStatusText(2), QStringLiteral("已选 2 张"));
  EXPECT_EQ(slotStatusText({"k", "l", true, "正面照"}, false), QStringLiteral("正面照"));
  EXPECT_EQ(slotStatusText({"k", "l", true, {}}, false), QStringLiteral("未选"));
  EXPECT_EQ(slotStatusText({"k", "l", true, "正面照"}, true), QStringLiteral("已选"));
  EXPECT_EQ(slotLabel(skill, "bg"), QStringLiteral("背景"));
  EXPECT_EQ(slotLabel(std::nullopt, "bg"), QStringLiteral("素材图"));
}

TEST(SkillParamRules, PanelShapeTextsAndFilters) {
  ForcedSkill slotsOnly;
  slotsOnly.sourceSlots = {{"a", "A", true, {}}};
  EXPECT_TRUE(showsPanel(slotsOnly));
  EXPECT_FALSE(showsFoldButton(slotsOnly));
  EXPECT_FALSE(showsPanel(ForcedSkill{}));
  EXPECT_EQ(maxBodyHeight(0), 360);
  EXPECT_EQ(maxBodyHeight(200), 140);
  EXPECT_EQ(maxBodyHeight(500), 250);
  EXPECT_EQ(maxBodyHeight(2000), 360);
  EXPECT_EQ(dynamicStatusText(DynamicState::idle), QStringLiteral("加载中…"));
  EXPECT_EQ(dynamicStatusText(DynamicState::needsLogin), QStringLiteral("需登录后选择"));
  EXPECT_EQ(dynamicStatusText(DynamicState::ready), QStringLiteral("暂不可选，可在对话里说"));
  EXPECT_EQ(stateAfterAnswer({}, true), DynamicState::needsLogin);
  EXPECT_EQ(stateAfterAnswer({}, false), DynamicState::unavailable);
  EXPECT_EQ(stateAfterAnswer({{"k", {{"v", "V"}}}}, true), DynamicState::ready);

  ParamValues values{{"kept", {"mine"}}, {"empty", {}}};
  applyDynamicDefaults(values, {{"kept", "d1"}, {"empty", "d2"}, {"absent", "d3"}});
  EXPECT_EQ(values, (ParamValues{{"kept", {"mine"}}, {"empty", {"d2"}}, {"absent", {"d3"}}}));

  SceneParam file = ruleParam("f", "file");
  EXPECT_TRUE(fileNameFilters(file).isEmpty());
  EXPECT_EQ(fileHelpText(file), QStringLiteral("选择本机文件"));
  file.accept = {".pdf", "docx"};
  EXPECT_EQ(fileNameFilters(file), QStringList{"*.pdf *.docx"});
  EXPECT_EQ(fileHelpText(file), QStringLiteral("支持 .pdf / docx"));
  file.accept = {".pdf", "qqqzz"};
  EXPECT_TRUE(fileNameFilters(file).isEmpty());
  EXPECT_EQ(fileDisplayName("@attachment:报告.pdf"), QStringLiteral("报告.pdf"));
  EXPECT_EQ(fileDisplayName("报告.pdf"), QStringLiteral("报告.pdf"));
  EXPECT_EQ(timeValueString(QDateTime(QDate(2026, 1, 1), QTime(7, 3))), QStringLiteral("07:03"));
}
