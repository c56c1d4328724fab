#include "chat/composer/ComposerRules.h"

#include <gtest/gtest.h>

namespace {

using namespace ComposerRules;

MessageAttachment item(const QString& id, bool asset = false) {
  MessageAttachment made;
  made.image.id = id;
  made.image.data = "x";
  made.image.mimeType = QStringLiteral("image/png");
  if (asset) made.assetRef = AssetRefID{QStringLiteral("library_image"), id};
  return made;
}

QStringList ids(const QList<MessageAttachment>& list) {
  QStringList out;
  for (const MessageAttachment& a : list) out.append(a.image.id);
  return out;
}

SceneParam param(const QString& key, const QString& label, bool required = false,
                 bool inSentence = true, const QString& phrase = {}) {
  SceneParam p;
  p.key = key;
  p.label = label;
  p.control = QStringLiteral("text");
  p.required = required;
  p.inSentence = inSentence;
  p.phrase = phrase;
  return p;
}

ForcedSkill skill(QList<SceneParam> params, QString lead = QStringLiteral("按要求：")) {
  ForcedSkill s;
  s.id = QStringLiteral("skill-1");
  s.params = std::move(params);
  s.paramsLead = std::move(lead);
  return s;
}

TEST(ComposerRules, CharactersAreGraphemeClusters) {
  const struct {
    QString text;
    qsizetype count;
  } cases[] = {
      {QStringLiteral("abc"), 3},
      {QStringLiteral("你好"), 2},
      {QStringLiteral("👍🏽"), 1},  // emoji with a skin tone
      {QStringLiteral("🇨🇳"), 1},        // flag
      {QStringLiteral("e\u0301"), 1},   // letter and accent
      {QString(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text.toStdString();
  QString emoji;
  for (int i = 0; i < 1001; ++i) emoji += QStringLiteral("😀");
  EXPECT_EQ(emoji.size(), 2002);
  EXPECT_EQ(characterCount(emoji), 1001);
}

TEST(ComposerRules, TheParameterSentenceStatesTheChosenValues) {
  SceneParam style = param("style", "风格", false, true, "用{label}（{value}）风格");
  style.options = {{"warm", "温暖"}};
  SceneParam x = param("x", "X");
  SceneParam y = param("y", "Y");
  SceneParam hidden = param("mode", "模式", false, false);
  const struct {
    const char* name;
    ForcedSkill skill;
    ParamValues values;
    QString sentence;
  } cases[] = {
      {"phrase with label and value",
       skill({style}),
       {{"style", {"warm"}}},
       "按要求：用温暖（warm）风格"},
      {"two parameters without phrase",
       skill({x, y}),
       {{"x", {"a", "b"}}, {"y", {"c"}}},
       "按要求：X a、b，Y c"},
      {"empty values say nothing", skill({x}), {{"x", {""}}}, ""},
      {"no parameters", skill({}), {}, ""},
      {"out of sentence: the lead and a summary",
       skill({hidden}),
       {{"mode", {"fast"}}},
       "按要求：（fast）"},
      {"out of sentence, nothing chosen", skill({hidden}), {}, "按要求："},
  };
  for (const auto& c : cases) EXPECT_EQ(skillParamText(c.skill, c.values), c.sentence) << c.name;
}

TEST(ComposerRules, TheSendDecisionFollowsTheGuardsInOrder) {
  SceneParam required = param("topic", "主题", true);
  // Shown only while "mode" is "detail": hidden, it cannot block the send.
  SceneParam hiddenRequired = param("depth", "深度", true);
  hiddenRequired.visibleWhen = SceneParam::VisibleWhen{QStringLiteral("mode"), {"detail"}};
  SceneParam mode = param("mode", "模式");
  ForcedSkill promptSkill = skill({required});
  promptSkill.promptRequired = true;
  ForcedSkill slotSkill = skill({});
  slotSkill.sourceSlots = {SceneSlot{"A", "图一", true, {}}, SceneSlot{"B", "图二", false, {}}};

  const struct {
    const char* name = "";
    SendInput input = {};
    std::optional<QString> blocked = {};  // none: sent
    QString text = {};
    QStringList attachments = {};
  } cases[] = {
      {"pending keeps the text",
       {.inputText = " 你好 ", .isPending = true},
       "发送被拦：上一轮还在进行（isPending）text.len=2"},
      {"only white space", {.inputText = " \n\t "}, "发送被拦：输入为空且没有附件"},
      {"an attachment alone goes with an empty text",
       {.inputText = "\n", .pending = {item("a")}},
       std::nullopt,
       "",
       {"a"}},
      {"text is trimmed", {.inputText = "\n 写周报 \n"}, std::nullopt, "写周报"},
      {"a required parameter unfilled",
       {.inputText = "写", .skill = skill({required})},
       "发送被拦：指定技能 skill-1 缺必填 param=true slot=false"},
      {"a list of empty texts counts as filled",
       {.inputText = "写", .skill = skill({required}), .paramValues = {{"topic", {""}}}},
       std::nullopt,
       "写"},
      {"a hidden required parameter does not block",
       {.inputText = "写",
        .skill = skill({mode, hiddenRequired}),
        .paramValues = {{"mode", {"brief"}}}},
       std::nullopt,
       "写"},
      {"a shown required parameter does",
       {.inputText = "写",
        .skill = skill({mode, hiddenRequired}),
        .paramValues = {{"mode", {"detail"}}}},
       "发送被拦：指定技能 skill-1 缺必填 param=true slot=false"},
      {"an empty editor sends the parameter sentence",
       {.inputText = "", .skill = skill({required}), .paramValues = {{"topic", {"春游"}}}},
       std::nullopt,
       "按要求：主题 春游"},
      {"a skill that needs typed text is blocked as empty input",
       {.inputText = "", .skill = promptSkill, .paramValues = {{"topic", {"春游"}}}},
       "发送被拦：输入为空且没有附件"},
      {"a required slot whose image was removed",
       {.inputText = "图",
        .pending = {item("x")},
        .skill = slotSkill,
        .slotImageIds = {{"A", "gone"}}},
       "发送被拦：指定技能 skill-1 缺必填 param=false slot=true"},
      {"slot images go first, in slot order",
       {.inputText = "图",
        .pending = {item("x"), item("b"), item("a")},
        .skill =
            [&] {
              ForcedSkill s = slotSkill;
              s.sourceSlots[1].required = true;
              return s;
            }(),
        .slotImageIds = {{"A", "a"}, {"B", "b"}}},
       std::nullopt,
       "图",
       {"a", "b", "x"}},
  };
  for (const auto& c : cases) {
    const auto decision = decideSend(c.input);
    if (c.blocked) {
      const auto* blocked = std::get_if<Blocked>(&decision);
      ASSERT_NE(blocked, nullptr) << c.name;
      EXPECT_EQ(blocked->logLine, *c.blocked) << c.name;
      continue;
    }
    const auto* send = std::get_if<Send>(&decision);
    ASSERT_NE(send, nullptr) << c.name;
    EXPECT_EQ(send->text, c.text) << c.name;
    EXPECT_EQ(ids(send->attachments), c.attachments) << c.name;
  }
}

TEST(ComposerRules, TheSkillsArgumentsAreTheVisibleValues) {
  SceneParam multi = param("tags", "标签");
  multi.control = QStringLiteral("multi");
  SceneParam single = param("tone", "语气");
  const struct {
    const char* name;
    ParamValues values;
    std::optional<QVariantMap> args;
  } cases[] = {
      {"multi keeps its list without empty texts, others their first value",
       {{"tags", {"a", "", "b"}}, {"tone", {"x", "y"}}},
       QVariantMap{{"tags", QStringList{"a", "b"}}, {"tone", "x"}}},
      {"all empty: no arguments", {{"tags", {""}}}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(forcedSkillArgs(skill({multi, single}), c.values), c.args) << c.name;
}

TEST(ComposerRules, MergesKeepWhatTheComposerHolds) {
  const struct {
    const char* name;
    QString current;
    QString restored;
    QString merged;
  } texts[] = {
      {"an empty composer takes the draft", "", "草稿", "草稿"},
      {"a composer with text gets the draft after a blank line", "新写的", "草稿",
       "新写的\n\n草稿"},
      {"the same text is not doubled", "同一段", "同一段", "同一段"},
      {"an empty draft changes nothing", "新写的", "", "新写的"},
  };
  for (const auto& c : texts)
    EXPECT_EQ(mergeRestoredText(c.current, c.restored), c.merged) << c.name;

  EXPECT_EQ(ids(prependNew({item("p1"), item("p2")}, {item("d1"), item("p2"), item("d2")})),
            (QStringList{"d1", "d2", "p1", "p2"}));
  EXPECT_EQ(ids(mergeExternal({item("a1", true), item("p1"), item("a2", true)},
                              {item("p2"), item("a3", true), item("p1")})),
            (QStringList{"a1", "a3", "p1", "a2", "p2"}));
}

TEST(ComposerRules, HandOffsAndSlashRepliesNeverOverwriteTheUsersText) {
  const struct {
    const char* name;
    QString current;
    QString lastInjected;
    std::optional<QString> taken;
  } handoffs[] = {
      {"an empty composer takes it", "", "", "新的"},
      {"the previous hand-off unchanged is replaced", "旧的", "旧的", "新的"},
      {"the user's own text stays", "我写的", "旧的", std::nullopt},
  };
  for (const auto& c : handoffs)
    EXPECT_EQ(takeHandoff(c.current, c.lastInjected, QStringLiteral("新的")), c.taken) << c.name;

  EXPECT_EQ(consumeSlashQuery(QStringLiteral("/周报"), QStringLiteral("/周报")), QString());
  EXPECT_EQ(consumeSlashQuery(QStringLiteral("/周报 本周"), QStringLiteral("/周报")),
            QStringLiteral("/周报 本周"));
}

TEST(ComposerRules, ThePlaceholderNamesTheHintOrTheGreeting) {
  ForcedSkill hinted = skill({});
  hinted.promptHint = QStringLiteral("描述你想要的图");
  EXPECT_EQ(placeholder(hinted, greetings().at(0), false), QStringLiteral("描述你想要的图"));
  EXPECT_EQ(placeholder(std::nullopt, greetings().at(0), true),
            QStringLiteral("今天帮你做些什么？  @ 引用文件"));
  EXPECT_EQ(placeholder(skill({}), greetings().at(7), false),
            QStringLiteral("需要我处理点什么？  @ 指定分身资料"));
  EXPECT_EQ(greetings().size(), 8);
}

}  // namespace
