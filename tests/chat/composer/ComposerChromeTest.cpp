#include "chat/composer/ComposerChrome.h"
#include "chat/engine/ChatMessage.h"
#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"

#include <gtest/gtest.h>

namespace {

using namespace ComposerChrome;

QVariantMap tool(const QVariant& description) {
  return {{QStringLiteral("description"), description}};
}

TEST(ComposerChromeTest, PageToolSuggestions) {
  const struct {
    const char* name;
    std::optional<QVariantMap> config;
    QStringList suggestions;
  } cases[] = {
      {"no configuration", std::nullopt, {}},
      {"no tools list", QVariantMap{{"tools", QStringLiteral("x")}}, {}},
      {"entries without a usable description",
       QVariantMap{{"tools", QVariantList{QStringLiteral("x"), tool(3), QVariantMap{}}}},
       {}},
      {"blank skipped, trimmed, first three",
       QVariantMap{
           {"tools", QVariantList{tool(QStringLiteral(" 填表\n")), tool(QStringLiteral("  ")),
                                  tool(QStringLiteral("查订单")), tool(QStringLiteral("查订单")),
                                  tool(QStringLiteral("导出"))}}},
       {QStringLiteral("帮我填表"), QStringLiteral("帮我查订单"), QStringLiteral("帮我查订单")}},
  };
  for (const auto& c : cases) EXPECT_EQ(pageToolSuggestions(c.config), c.suggestions) << c.name;
  EXPECT_EQ(feishuBindingHintText(QString()), QStringLiteral("当前企业（）飞书未绑定，去设置绑定"));
  EXPECT_EQ(feishuBindingHintText(QStringLiteral("维拓")),
            QStringLiteral("当前企业（维拓）飞书未绑定，去设置绑定"));
}

TEST(ComposerChromeTest, SendRuleAndControl) {
  const auto skill = [](bool required, const QString& text) {
    SendInputs in;
    in.hasForcedSkill = true;
    in.paramsLead = QStringLiteral("请按以下参数：");
    in.promptRequired = required;
    in.skillParamText = text;
    return in;
  };
  const auto typed = [](const QString& text) {
    SendInputs in;
    in.inputText = text;
    return in;
  };
  SendInputs image;
  image.hasAttachments = true;
  SendInputs pending = typed(QStringLiteral("hi"));
  pending.pending = true;
  SendInputs unsupported = typed(QStringLiteral("hi"));
  unsupported.pageUnsupported = true;
  SendInputs noLead = skill(false, QStringLiteral("风格：简约"));
  noLead.paramsLead.clear();
  const struct {
    const char* name;
    SendInputs in;
    bool canSend;
  } cases[] = {
      {"only white space", typed(QStringLiteral(" \n\t")), false},
      {"text", typed(QStringLiteral("hi")), true},
      {"one image without text", image, true},
      {"pending turn", pending, false},
      {"page without hint", unsupported, false},
      {"skill text fills an empty input", skill(false, QStringLiteral("风格：简约")), true},
      {"skill needing typed text", skill(true, QStringLiteral("风格：简约")), false},
      {"skill without values", skill(false, QString()), false},
      {"skill without a lead", noLead, false},
  };
  for (const auto& c : cases) EXPECT_EQ(canSend(c.in), c.canSend) << c.name;

  EXPECT_EQ(sendControl(true, true), SendControl::stop);
  EXPECT_EQ(sendControl(true, false), SendControl::stop);
  EXPECT_EQ(sendControl(false, true), SendControl::send);
  EXPECT_EQ(sendControl(false, false), SendControl::inert);

  EXPECT_DOUBLE_EQ(inputBorderOpacity(true, true, false), 0.22);
  EXPECT_DOUBLE_EQ(inputBorderOpacity(false, true, false), 0.16);
  EXPECT_DOUBLE_EQ(inputBorderOpacity(false, false, false), 0.09);
  EXPECT_DOUBLE_EQ(inputBorderOpacity(true, true, true), 0.09);

  EXPECT_TRUE(pageUnsupported(true, 1, false));
  EXPECT_FALSE(pageUnsupported(true, 1, true));
  EXPECT_FALSE(pageUnsupported(true, 0, false));
  EXPECT_FALSE(pageUnsupported(true, std::nullopt, false));
  EXPECT_FALSE(pageUnsupported(false, 1, false));
}

TEST(ComposerChromeTest, ProjectFolderChip) {
  const std::optional<QString> none;
  const QString stores = QStringLiteral("/tmp/stores");
  const QString own = QStringLiteral("/home/u/报表/");
  EXPECT_EQ(folderChip(none, none, none), std::nullopt);
  EXPECT_EQ(folderChip(QString(), QStringLiteral("门店"), QString()), std::nullopt);
  EXPECT_EQ(
      folderChip(QString(), QStringLiteral("门店"), stores),
      (FolderChip{QStringLiteral("folder.badge.gearshape"), QStringLiteral("门店"), true, stores}));
  EXPECT_EQ(
      folderChip(own, QStringLiteral("门店"), stores),
      (FolderChip{QStringLiteral("folder.badge.gearshape"), QStringLiteral("门店"), true, own}));
  EXPECT_EQ(folderChip(own, none, none),
            (FolderChip{QStringLiteral("folder.fill"), QStringLiteral("报表"), false, own}));
}

TEST(ComposerChromeTest, MainAreaChoice) {
  const auto in = [](ThirdPanelKind panel, bool session, bool messages, bool loading,
                     const QString& address = {}) {
    return MainAreaInputs{panel, address, session, messages, loading};
  };
  const MainAreaChoice list{MainArea::messageList, {}};
  const MainAreaChoice empty{MainArea::emptyState, {}};
  const struct {
    const char* name;
    MainAreaInputs in;
    MainAreaChoice choice;
  } cases[] = {
      {"no session", in(ThirdPanelKind::none, false, false, false), empty},
      {"messages", in(ThirdPanelKind::none, true, true, false), list},
      {"loading",
       in(ThirdPanelKind::other, true, false, true),
       {MainArea::progress, QStringLiteral("加载中…")}},
      {"session without messages", in(ThirdPanelKind::none, true, false, false), empty},
      {"spreadsheet without messages", in(ThirdPanelKind::spreadsheet, false, false, false), list},
      {"web page with messages", in(ThirdPanelKind::webPage, true, true, false), list},
      {"web page, valid address",
       in(ThirdPanelKind::webPage, true, false, false, QStringLiteral("https://a.example/x")),
       {MainArea::blank, {}}},
      {"web page, empty address",
       in(ThirdPanelKind::webPage, true, false, false),
       {MainArea::progress, QStringLiteral("正在打开…")}},
      {"web page, malformed address",
       in(ThirdPanelKind::webPage, true, false, false, QStringLiteral("http://a b%zz")),
       {MainArea::progress, QStringLiteral("正在打开…")}},
  };
  for (const auto& c : cases) {
    const MainAreaChoice got = mainArea(c.in);
    EXPECT_EQ(got.area, c.choice.area) << c.name;
    EXPECT_EQ(got.note, c.choice.note) << c.name;
  }
}

TEST(ComposerChromeTest, MessageListSignatureFollowsTheTail) {
  EXPECT_EQ(messageListSignature(std::nullopt, {}), QStringLiteral("-#0#-#0#0#0#0#-"));
  ChatMessage last = ChatMessage::make(QStringLiteral("m2"), ChatMessage::Role::assistant,
                                       QStringLiteral("你好"), true);
  ThinkingStep step;
  step.status = StepStatus::running;
  last.contentBlocks = {ContentBlock::makeText(QStringLiteral("abc")),
                        ContentBlock::makeTool(step)};
  last.contentBlocks.last().text = QStringLiteral("xy");
  const QList<ChatMessage> messages{
      ChatMessage::make(QStringLiteral("m1"), ChatMessage::Role::user, QStringLiteral("q"), false),
      last};
  EXPECT_EQ(messageListSignature(QStringLiteral("s"), messages),
            QStringLiteral("s#2#m2#2#1#2#2#running"));
  QList<ChatMessage> grown = messages;
  grown.last().text += QStringLiteral("!");
  EXPECT_NE(messageListSignature(QStringLiteral("s"), grown),
            messageListSignature(QStringLiteral("s"), messages));
  grown.last().contentBlocks = {ContentBlock::makeText(QStringLiteral("abc"))};
  EXPECT_EQ(messageListSignature(QStringLiteral("s"), grown), QStringLiteral("s#2#m2#3#1#1#3#-"));
}

TEST(ComposerChromeTest, HeaderTitles) {
  const QList<std::pair<QString, QString>> experts{{QStringLiteral("e1"), QStringLiteral(" 法务 ")},
                                                   {QStringLiteral("e2"), QStringLiteral("  ")}};
  EXPECT_EQ(titleFor(experts, QStringLiteral("e1"), QStringLiteral("专家")),
            QStringLiteral("法务"));
  EXPECT_EQ(titleFor(experts, QStringLiteral("e2"), QStringLiteral("专家")),
            QStringLiteral("专家"));
  EXPECT_EQ(titleFor(experts, QStringLiteral("zz"), QStringLiteral("项目")),
            QStringLiteral("项目"));
}

TEST(ComposerChromeTest, ModelPickerBadgesAndColours) {
  const QColor gray(Qt::gray);
  const struct {
    QString id;
    Badge badge;
  } models[] = {
      {QStringLiteral("GLM-4.5"), {QStringLiteral("G"), vendorColor(QStringLiteral("zhipu"))}},
      {QStringLiteral("deepseek-v3"),
       {QStringLiteral("D"), vendorColor(QStringLiteral("deepseek"))}},
      {QStringLiteral("Doubao-pro"), {QStringLiteral("豆"), vendorColor(QStringLiteral("doubao"))}},
      {QStringLiteral("kimi-k2"), {QStringLiteral("K"), gray}},
      {QString(), {QString(), gray}},
  };
  for (const auto& c : models) EXPECT_EQ(modelBadgeStyle(c.id), c.badge) << c.id.toStdString();

  EXPECT_EQ(vendorColor(QStringLiteral("qwen")), QColor::fromRgbF(0.62f, 0.29f, 0.75f));
  EXPECT_EQ(vendorColor(QStringLiteral("Qwen")), gray);
  EXPECT_EQ(vendorBadge({QStringLiteral("moonshot"), QStringLiteral("kimi"), {}}),
            (Badge{QStringLiteral("K"), QColor::fromRgbF(0.40f, 0.36f, 0.80f)}));

  EXPECT_EQ(tagColor(QStringLiteral("价格低")), QColor::fromRgbF(0.06f, 0.62f, 0.42f));
  EXPECT_EQ(tagColor(QStringLiteral("识图")), QColor::fromRgbF(0.71f, 0.45f, 0.04f));
  EXPECT_EQ(tagColor(QStringLiteral("推理")), QColor::fromRgbF(0.40f, 0.36f, 0.80f));
  EXPECT_EQ(tagColor(QStringLiteral("新")), std::nullopt);
}

TEST(ComposerChromeTest, VendorGroupsAndHover) {
  const auto offer = [](const QString& id) {
    SelectableModel model;
    model.model = id;
    model.name = id.toUpper();
    return model;
  };
  const QList<SelectableModel> offered{offer(QStringLiteral("a1")), offer(QStringLiteral("b1")),
                                       offer(QStringLiteral("a2"))};
  const ModelVendorGroup a{QStringLiteral("a"),
                           QStringLiteral("Alpha"),
                           {QStringLiteral("a2"), QStringLiteral("gone"), QStringLiteral("a1")}};
  const QList<SelectableModel> listed = vendorModels(a, offered);
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0].model, QStringLiteral("a2"));
  EXPECT_EQ(listed[1].model, QStringLiteral("a1"));
  EXPECT_TRUE(vendorHoldsCurrent(a, offered, QStringLiteral("a1"), false));
  EXPECT_FALSE(vendorHoldsCurrent(a, offered, QStringLiteral("a1"), true));
  EXPECT_FALSE(vendorHoldsCurrent(a, offered, QStringLiteral("gone"), false));
  EXPECT_FALSE(vendorHoldsCurrent(a, offered, QStringLiteral("b1"), false));

  VendorHover hover;
  hover.enter(QStringLiteral("a"));
  hover.enter(QStringLiteral("b"));
  EXPECT_TRUE(hover.isShown(QStringLiteral("b")));
  EXPECT_FALSE(hover.isShown(QStringLiteral("a")));
  hover.dismissed(QStringLiteral("a"));
  EXPECT_TRUE(hover.isShown(QStringLiteral("b")));
  hover.dismissed(QStringLiteral("b"));
  EXPECT_FALSE(hover.hoveredVendor.has_value());
  hover.enter(QStringLiteral("a"));
  hover.open();
  EXPECT_FALSE(hover.hoveredVendor.has_value());
}

}  // namespace
