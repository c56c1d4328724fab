#include "chat/composer/ComposerLookup.h"
#include "chat/sessions/SelectableModel.h"

#include <gtest/gtest.h>

namespace {

using namespace ComposerLookup;

const std::optional<QString> noValue = std::nullopt;

TEST(ComposerLookupTest, FileMentionQueries) {
  const struct {
    QString text;
    std::optional<QString> query;
  } cases[] = {
      {QStringLiteral("no mark"), noValue},
      {QStringLiteral("看 @"), QString()},
      {QStringLiteral("mail@rep"), QStringLiteral("rep")},
      {QStringLiteral("@rep ort"), noValue},
      {QStringLiteral("@rep\nx"), noValue},
      {QStringLiteral("@a @bRe"), QStringLiteral("bRe")},
      {QStringLiteral("@a\tb"), QStringLiteral("a\tb")},
      {QStringLiteral("@a\r\nb"), QStringLiteral("a\r\nb")},
      {QStringLiteral("@a　b"), QStringLiteral("a　b")},
  };
  for (const auto& c : cases) EXPECT_EQ(fileMentionQuery(c.text), c.query) << c.text.toStdString();
}

TEST(ComposerLookupTest, SlashQueries) {
  const struct {
    QString text;
    std::optional<QString> query;
  } cases[] = {
      {QStringLiteral("/"), QString()},
      {QStringLiteral("/ppt"), QStringLiteral("ppt")},
      {QStringLiteral("/ppt "), noValue},
      {QStringLiteral("a/ppt"), noValue},
      {QStringLiteral("/a@b"), QStringLiteral("a@b")},
      {QStringLiteral("/a\nb"), noValue},
  };
  for (const auto& c : cases) EXPECT_EQ(slashQuery(c.text), c.query) << c.text.toStdString();
}

TEST(ComposerLookupTest, PersonaQueries) {
  const struct {
    QString text;
    std::optional<QString> query;
    QString afterInsert;
  } cases[] = {
      {QStringLiteral("@"), QString(), QString()},
      {QStringLiteral("看 @合同"), QStringLiteral("合同"), QStringLiteral("看 ")},
      {QStringLiteral("mail@x"), noValue, QStringLiteral("mail@x")},
      {QStringLiteral("@a b"), noValue, QStringLiteral("@a b")},
      {QStringLiteral("@a\tb"), noValue, QStringLiteral("@a\tb")},
      {QStringLiteral("@a　b"), noValue, QStringLiteral("@a　b")},
      {QStringLiteral("x\t@q"), QStringLiteral("q"), QStringLiteral("x\t")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(personaMentionQuery(c.text), c.query) << c.text.toStdString();
    EXPECT_EQ(insertPersonaDocText(c.text), c.afterInsert) << c.text.toStdString();
  }
}

TEST(ComposerLookupTest, MentionTextEdits) {
  EXPECT_EQ(confirmFileMentionText(QStringLiteral("请看 @rep"), QStringLiteral("report.xlsx")),
            QStringLiteral("请看 @report.xlsx "));
  EXPECT_EQ(confirmFileMentionText(QStringLiteral("@a 和 @b"), QStringLiteral("c.md")),
            QStringLiteral("@a 和 @c.md "));
  EXPECT_EQ(confirmFileMentionText(QStringLiteral("plain"), QStringLiteral("c.md")),
            QStringLiteral("plain"));
  EXPECT_EQ(removeFileMentionText(QStringLiteral("@a.md x @a.md y @a.md"), QStringLiteral("a.md")),
            QStringLiteral("x y "));
}

TEST(ComposerLookupTest, PinyinKeys) {
  const struct {
    QString name;
    QString full;
    QString initials;
  } cases[] = {
      {QStringLiteral("图片生成"), QStringLiteral("tupianshengcheng"), QStringLiteral("tpsc")},
      {QStringLiteral("PPT 生成"), QStringLiteral("pptshengcheng"), QStringLiteral("psc")},
      {QStringLiteral("week-report_v2/x"), QStringLiteral("weekreportv2x"), QStringLiteral("wrvx")},
      {QString(), QString(), QString()},
  };
  for (const auto& c : cases) {
    const auto [full, initials] = pinyinSearchKeys(c.name);
    EXPECT_EQ(full, c.full) << c.name.toStdString();
    EXPECT_EQ(initials, c.initials) << c.name.toStdString();
  }
}

SceneHallItem lookupCard(const QString& id, const QString& name, qint64 usage = 0,
                         const QString& skill = {}, const QString& desc = {}) {
  SceneHallItem item;
  item.id = id;
  item.name = name;
  item.usage = usage;
  item.skill = skill;
  item.desc = desc;
  return item;
}

QStringList lookupIds(const QList<SceneHallItem>& items) {
  QStringList out;
  for (const SceneHallItem& item : items) out.append(item.id);
  return out;
}

TEST(ComposerLookupTest, MatchScores) {
  const struct {
    SceneHallItem item;
    QString query;
    std::optional<int> score;
  } cases[] = {
      {lookupCard("a", QStringLiteral("PPT 生成")), QStringLiteral("ppt"), 100},
      {lookupCard("a", QStringLiteral("图片生成")), QStringLiteral("tp"), 92},
      {lookupCard("a", QStringLiteral("图片生成")), QStringLiteral("tupian"), 90},
      {lookupCard("a", QStringLiteral("做PPT")), QStringLiteral("ppt"), 80},
      {lookupCard("a", QStringLiteral("图片生成")), QStringLiteral("sc"), 70},
      {lookupCard("a", QStringLiteral("图片生成")), QStringLiteral("sheng"), 68},
      {lookupCard("a", QStringLiteral("x"), 0, QStringLiteral("Image_Gen")), QStringLiteral("gen"),
       55},
      {lookupCard("a", QStringLiteral("x"), 0, {}, QStringLiteral("Make Slides")),
       QStringLiteral("slides"), 30},
      {lookupCard("a", QStringLiteral("x")), QStringLiteral("zzz"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skillMatchScore(c.item, c.query), c.score) << c.query.toStdString();
}

TEST(ComposerLookupTest, Ranking) {
  const QList<SceneHallItem> items{
      lookupCard("desc", QStringLiteral("别的"), 99, {}, QStringLiteral("会生成 ppt")),
      lookupCard("low", QStringLiteral("PPT 生成"), 1),
      lookupCard("high", QStringLiteral("ppt 大纲"), 5),
      lookupCard("tie", QStringLiteral("ppt 模板"), 5),
      lookupCard("noValue", QStringLiteral("周报"), 50)};
  EXPECT_EQ(lookupIds(rankSkills(items, QStringLiteral(" PPT\t"), 64)),
            (QStringList{"high", "tie", "low", "desc"}));
  EXPECT_EQ(lookupIds(rankSkills(items, QStringLiteral("  "), 3)),
            (QStringList{"desc", "noValue", "high"}));
  EXPECT_TRUE(rankSkills(items, QStringLiteral("ppt"), 0).isEmpty());
  EXPECT_EQ(lookupIds(rankSkills(items, QStringLiteral("zb"), 64)), (QStringList{"noValue"}));

  QList<SceneHallItem> post = items;
  post[3].postAction = true;
  EXPECT_EQ(lookupIds(postActionFirst(post, true)).first(), QStringLiteral("tie"));
  EXPECT_EQ(lookupIds(postActionFirst(post, false)), lookupIds(post));
}

QDateTime localAt(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(ComposerLookupTest, DateDefaults) {
  const QDateTime now = localAt(2026, 3, 7, 15, 0);
  const struct {
    QString defaultValue;
    QString resolved;
  } cases[] = {
      {QStringLiteral("@today 18:00"), QStringLiteral("2026-03-07 18:00:00")},
      {QStringLiteral("@today:18:00"), QStringLiteral("2026-03-07 18:00:00")},
      {QStringLiteral("@today 9:5"), QStringLiteral("2026-03-07 09:05:00")},
      {QStringLiteral("@today 18:30:15"), QStringLiteral("2026-03-07 18:30:15")},
      {QStringLiteral("@today 18:30:15:99"), QStringLiteral("2026-03-07 18:30:15")},
      {QStringLiteral("@today 08:00"), QStringLiteral("2026-03-07 08:00:00")},
      {QStringLiteral("@today"), QString()},
      {QStringLiteral("@today 18"), QString()},
      {QStringLiteral("@today x:y"), QString()},
      {QStringLiteral("@today :"), QString()},
      {QStringLiteral("2026-01-01 10:00:00"), QStringLiteral("2026-01-01 10:00:00")},
      {QString(), QString()},
  };
  for (const auto& c : cases) {
    SceneParam param;
    param.defaultValue = c.defaultValue;
    EXPECT_EQ(resolveDateDefault(param, now), c.resolved) << c.defaultValue.toStdString();
  }
}

TEST(ComposerLookupTest, DottedKeysAndDateLabels) {
  EXPECT_EQ(dropFirstDotComponent(QStringLiteral("panel.options.city")),
            QStringLiteral("options.city"));
  EXPECT_EQ(dropFirstDotComponent(QStringLiteral("a..b")), QStringLiteral("b"));
  EXPECT_EQ(dropFirstDotComponent(QStringLiteral(".b")), QString());
  EXPECT_EQ(dropFirstDotComponent(QStringLiteral("a.")), QString());
  EXPECT_EQ(dropFirstDotComponent(QStringLiteral("abc")), QStringLiteral("abc"));

  const QDateTime now = localAt(2026, 3, 7, 8, 0);
  EXPECT_EQ(dayTimeText(localAt(2026, 3, 7, 9, 5), now), QStringLiteral("今天 09:05"));
  EXPECT_EQ(dayTimeText(localAt(2026, 3, 8, 9, 5), now), QStringLiteral("明天 09:05"));
  EXPECT_EQ(dayTimeText(localAt(2025, 12, 31, 23, 59), now), QStringLiteral("12月31日 23:59"));
  EXPECT_EQ(timeRangeText(localAt(2026, 3, 7, 9, 0), localAt(2026, 3, 7, 10, 30), now),
            QStringLiteral("今天 09:00–10:30"));
  EXPECT_EQ(timeRangeText(localAt(2026, 3, 7, 23, 0), localAt(2026, 3, 8, 1, 0), now),
            QStringLiteral("今天 23:00 – 明天 01:00"));
}

SceneParam lookupParam(const QString& key, const QString& control,
                       QList<SceneParam::Option> options = {}) {
  SceneParam p;
  p.key = key;
  p.control = control;
  p.options = std::move(options);
  return p;
}

TEST(ComposerLookupTest, ValueSummaries) {
  const QDateTime now = localAt(2026, 3, 7, 8, 0);
  ForcedSkill skill;
  skill.params = {lookupParam("d1", "datetime"),
                  lookupParam("d2", "datetime"),
                  lookupParam("t1", "time"),
                  lookupParam("t2", "time"),
                  lookupParam("e", "enum", {{"a", QStringLiteral("选项A")}}),
                  lookupParam("dyn", "enum_dynamic"),
                  lookupParam("f", "file"),
                  lookupParam("x", "text"),
                  lookupParam("d3", "datetime")};
  const DynamicOptions dynamic{{"dyn", {{"bj", QStringLiteral("北京")}}}};
  const struct {
    const char* name;
    ParamValues values;
    QString summary;
  } cases[] = {
      {"nothing", {{"x", {""}}}, QString()},
      {"one date today", {{"d1", {"2026-03-07 09:30:00"}}}, QStringLiteral("今天 09:30")},
      {"other day", {{"d1", {"2026-03-05 14:30"}}}, QStringLiteral("3月5日 14:30")},
      {"same-day range",
       {{"d1", {"2026-03-07 09:00:00"}}, {"d2", {"2026-03-07 18:00:00"}}},
       QStringLiteral("今天 09:00–18:00")},
      {"two-day range",
       {{"d1", {"2026-03-07 09:00:00"}}, {"d2", {"2026-03-08 18:00:00"}}},
       QStringLiteral("今天 09:00 – 明天 18:00")},
      {"time pair", {{"t1", {"09:00"}}, {"t2", {"18:00"}}}, QStringLiteral("09:00–18:00")},
      {"single time last", {{"t1", {"09:00"}}, {"e", {"a"}}}, QStringLiteral("09:00，选项A")},
      {"unreadable date flushes",
       {{"t1", {"09:00"}}, {"d1", {"bad"}}, {"e", {"zz"}}},
       QStringLiteral("09:00，zz")},
      {"text splits dates",
       {{"d1", {"2026-03-07 09:00"}}, {"x", {"hi"}}, {"d3", {"2026-03-07 10:00"}}},
       QStringLiteral("今天 09:00，hi，今天 10:00")},
      {"dynamic and file",
       {{"dyn", {"bj", "sh"}}, {"f", {"@attachment:report.pdf"}}},
       QStringLiteral("北京、sh，report.pdf")},
      {"text of 16", {{"x", {"1234567890123456"}}}, QStringLiteral("1234567890123456")},
      {"text of 17", {{"x", {"12345678901234567"}}}, QStringLiteral("1234567890123456…")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valueSummary(skill, c.values, dynamic, now), c.summary) << c.name;

  ForcedSkill many;
  many.params = {lookupParam("e", "multi"), lookupParam("x", "text")};
  const QString long48 = QString(40, u'甲');
  const ParamValues values{{"e", {long48}}, {"x", {"1234567"}}};  // 40 + "，" + 7 = 48
  EXPECT_EQ(valueSummary(many, values, {}, now), long48 + QStringLiteral("，1234567"));
  const ParamValues longer{{"e", {long48}}, {"x", {"12345678"}}};
  EXPECT_EQ(valueSummary(many, longer, {}, now), long48 + QStringLiteral("，1234567…"));
}

TEST(ComposerLookupTest, ModelInEffect) {
  const QList<SelectableModel> models{
      {"m1", QStringLiteral("模型一"), {}, false, {}, ThinkingControl::toggle},
      {"m2", QStringLiteral("模型二"), {}, true, {}, ThinkingControl::toggle}};
  const struct {
    const char* name;
    ModelChoice choice;
    bool agent;
    QString id;
    bool following;
    QString button;
  } cases[] = {
      {"default", {noValue, noValue, noValue, "m1"}, false, "m1", true, "Auto"},
      {"default with agent",
       {noValue, noValue, noValue, "m1"},
       true,
       "m1",
       true,
       QStringLiteral("跟随默认")},
      {"session wins", {"m1", "m2", "m2", "m2"}, false, "m1", false, QStringLiteral("模型一")},
      {"empty session falls to pending",
       {"", "m2", noValue, "m1"},
       false,
       "m2",
       false,
       QStringLiteral("模型二")},
      {"expert default", {noValue, "", "m1", "m2"}, true, "m1", false, QStringLiteral("模型一")},
      {"empty expert default counts",
       {noValue, noValue, "", "m1"},
       true,
       "",
       false,
       QStringLiteral("模型二")},
      {"unknown id shows the default's name",
       {"gone", noValue, noValue, "m1"},
       false,
       "gone",
       false,
       QStringLiteral("模型二")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currentModelId(c.choice), c.id) << c.name;
    EXPECT_EQ(isFollowingDefaultModel(c.choice), c.following) << c.name;
    EXPECT_EQ(modelButtonText(c.choice, c.agent, models), c.button) << c.name;
  }
}

}  // namespace

namespace {

TEST(ComposerLookupTest, ParamDefaults) {
  ForcedSkill skill;
  SceneParam a = lookupParam("a", "text");
  a.defaultValue = QStringLiteral("默认");
  SceneParam b = lookupParam("b", "datetime");
  b.defaultValue = QStringLiteral("@today 09:30");
  SceneParam c = lookupParam("c", "text");
  c.defaultValue = QStringLiteral("有默认");
  SceneParam d = lookupParam("d", "text");
  skill.params = {a, b, c, d};
  skill.prefill = {{"c", QString()}};
  const ParamValues before{{"a", {}}, {"other", {"x"}}};
  const ParamValues after =
      applySkillParamDefaults(skill, before, QDateTime(QDate(2026, 3, 7), QTime(8, 0)));
  const ParamValues expected{
      {"a", {}}, {"b", {QStringLiteral("2026-03-07 09:30:00")}}, {"c", {}}, {"d", {}}};
  EXPECT_EQ(after, expected);
}

}  // namespace
