// The footer and actions of a message row, and the image lightbox.
#include "chat/engine/CardOutcomes.h"
#include "chat/ui/ChatImagePreview.h"
#include "chat/ui/ImageLightbox.h"
#include "chat/ui/MessageActions.h"
#include "chat/ui/MessageActionsFooter.h"
#include "platform/SettingsStore.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using MessageActionRules::FooterPart;

ChatMessage message(const QString& id, ChatMessage::Role role, const QString& text) {
  ChatMessage m = ChatMessage::make(id, role, text, false);
  return m;
}

ChatMessage answer(const QString& id, const QString& text) {
  return message(id, ChatMessage::Role::assistant, text);
}

ChatMessage question(const QString& id, const QString& text) {
  return message(id, ChatMessage::Role::user, text);
}

TEST(MessageActionRulesTest, TheFooterShowsWhatTheMessageAndHoverAllow) {
  ChatMessage done = answer(QStringLiteral("a"), QStringLiteral("好"));
  done.elapsedSeconds = 83.6;
  done.serverMsgId = QStringLiteral("s1");
  done.model = QStringLiteral("m1");
  ChatMessage waiting = done;
  waiting.text = MessageActionRules::roundBrokenText;
  ChatMessage almost = done;
  almost.text = MessageActionRules::roundBrokenText + u'!';
  ChatMessage rated = done;
  rated.rating = -1;
  ChatMessage badge = done;
  badge.freeformMeta = FreeformMeta{};
  badge.freeformMeta->tier = QStringLiteral("non_preset");
  const ChatMessage asked = question(QStringLiteral("q"), QStringLiteral("问"));
  const ChatMessage blankAsk = question(QStringLiteral("q2"), {});

  using P = FooterPart;
  const struct {
    ChatMessage message;
    MessageActionRules::FooterInputs inputs;
    QList<P> parts;
  } cases[] = {
      {done, {}, {P::checkIcon, P::statusText}},
      {waiting, {}, {P::clockIcon, P::statusText}},
      {almost, {}, {P::checkIcon, P::statusText}},
      {rated, {}, {P::checkIcon, P::statusText, P::thumbsUp, P::thumbsDown}},
      {badge, {}, {P::checkIcon, P::statusText, P::provenanceBadge}},
      {done,
       {.isHovered = true, .canRegenerate = true},
       {P::checkIcon, P::statusText, P::copy, P::readAloud, P::thumbsUp, P::thumbsDown,
        P::regenerate, P::modelName}},
      {done,
       {.isHovered = true, .canRegenerate = false, .activeAgentId = QStringLiteral("x")},
       {P::checkIcon, P::statusText, P::copy, P::readAloud, P::thumbsUp, P::thumbsDown}},
      {asked, {.isHovered = true}, {P::statusText, P::copy, P::edit}},
      {blankAsk, {.isHovered = true}, {P::statusText, P::copy}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageActionRules::footerParts(c.message, c.inputs), c.parts)
        << c.message.text.toStdString();
  EXPECT_EQ(MessageActionRules::statusText(done, QStringLiteral("10:00")),
            QStringLiteral("已完成 · 用时 1m23s · 10:00"));
  EXPECT_EQ(MessageActionRules::statusText(waiting, QStringLiteral("10:00")),
            QStringLiteral("等待服务端结果 · 10:00"));
  ChatMessage stopped = done;
  stopped.stopped = true;
  EXPECT_EQ(MessageActionRules::statusText(stopped, QStringLiteral("10:00")),
            QStringLiteral("已停止 · 用时 1m23s · 10:00"));
  stopped.elapsedSeconds.reset();
  EXPECT_EQ(MessageActionRules::statusText(stopped, QStringLiteral("10:00")),
            QStringLiteral("已停止 · 10:00"));
}

// Every way a round fails leaves a reply with its elapsed time, shown as 用时, and none reads
// "已完成": a bubble
// that shows the failure text says 未完成, one with the partial answer names the failure beside it.
TEST(MessageActionRulesTest, AFailedRoundNeverSaysDone) {
  const QStringList failures{
      QStringLiteral("服务无响应，已重试 2 次仍失败。请重新发送。"),
      QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。"),
      QStringLiteral("网络异常，消息未送达（已重试 2 次）。请重新发送。"),
      QStringLiteral("网络异常，消息未送达。请重新发送。"),
      QStringLiteral("请求被拒绝（500），请稍后再试或重新登录。"),
      QStringLiteral("请求被拒绝（401），请稍后再试或重新登录。"),
      QStringLiteral("请求被拒绝（409），请稍后再试或重新登录。"),
      QStringLiteral("这轮处理未能完成，请重新发送。"),
  };
  for (const QString& failure : failures) {
    for (const bool partial : {false, true}) {
      ChatMessage reply =
          answer(QStringLiteral("a"), partial ? QStringLiteral("| 表格 | 半截") : failure);
      reply.elapsedSeconds = 12.3;
      reply.failure = failure;
      const QString status = MessageActionRules::statusText(reply, QStringLiteral("10:00"));
      EXPECT_FALSE(status.contains(QStringLiteral("已完成"))) << status.toStdString();
      EXPECT_EQ(status, partial ? QStringLiteral("未完成：") + failure +
                                      QStringLiteral(" · 用时 12s · 10:00")
                                : QStringLiteral("未完成 · 用时 12s · 10:00"));
      EXPECT_FALSE(MessageActionRules::footerParts(reply, {}).contains(
          MessageActionRules::FooterPart::checkIcon));
    }
  }
}

TEST(MessageActionRulesTest, DetailsRegenerationAndTheModelMenu) {
  ChatMessage tools = answer(QStringLiteral("a"), QStringLiteral("答案"));
  ThinkingStep first;
  first.type = ThinkingStepType::toolCall;
  first.toolName = QStringLiteral("read");
  first.toolInput = QJsonObject{{QStringLiteral("path"), QStringLiteral("/a")}};
  first.toolResult = QStringLiteral("ok");
  ThinkingStep second;
  second.type = ThinkingStepType::toolCall;
  ThinkingStep thought;
  tools.thinkingSteps = {first, thought, second};
  EXPECT_EQ(MessageActionRules::detailsText(tools),
            QStringLiteral("[Tool: read]\nInput:\n{\n    \"path\": \"/a\"\n}\nResult:\nok"
                           "\n\n---\n\n[Tool: unknown]\n\n---\n\n答案"));

  const QList<ChatMessage> list{question(QStringLiteral("q1"), QStringLiteral(" 第一问 ")),
                                answer(QStringLiteral("a1"), QStringLiteral("x")),
                                question(QStringLiteral("q2"), QStringLiteral("  ")),
                                answer(QStringLiteral("a2"), QStringLiteral("y"))};
  EXPECT_EQ(MessageActionRules::previousUserText(list, QStringLiteral("a1")),
            QStringLiteral("第一问"));
  EXPECT_FALSE(MessageActionRules::previousUserText(list, QStringLiteral("a2")))
      << "a blank nearest question ends the walk";
  EXPECT_TRUE(MessageActionRules::canRegenerate(list[1], true, false, list));
  EXPECT_FALSE(MessageActionRules::canRegenerate(list[1], true, true, list));
  EXPECT_FALSE(MessageActionRules::canRegenerate(list[1], false, false, list));

  const QList<SelectableModel> models{
      {.model = QStringLiteral("m1"), .name = QStringLiteral("一号")},
      {.model = QStringLiteral("m2"), .name = QStringLiteral("二号")}};
  const QList<ModelVendorGroup> vendors{
      {.vendor = QStringLiteral("v"),
       .name = QStringLiteral("厂商"),
       .models = {QStringLiteral("m2"), QStringLiteral("gone"), QStringLiteral("m1")}}};
  const auto grouped = MessageActionRules::switchModelMenu(models, vendors);
  ASSERT_EQ(grouped.size(), 1);
  ASSERT_EQ(grouped[0].children.size(), 2);
  EXPECT_EQ(grouped[0].children[0].model, QStringLiteral("m2"));
  EXPECT_EQ(MessageActionRules::switchModelMenu(models, {}).size(), 2);
  EXPECT_EQ(MessageActionRules::messageMenu(false, false, false, models, vendors).size(), 2);
  const auto full = MessageActionRules::messageMenu(true, true, false, models, vendors);
  ASSERT_EQ(full.size(), 5);
  EXPECT_EQ(full[0].title, QStringLiteral("已复制"));
  EXPECT_EQ(full[4].title, QStringLiteral("换模型重答"));
  EXPECT_EQ(MessageActionRules::messageMenu(false, true, true, models, vendors).size(), 4);
  EXPECT_EQ(MessageActionRules::modelDisplayName(models, QStringLiteral("m9")),
            QStringLiteral("m9"));
}

// The app's engine and conversations, as far as the actions reach them.
struct ActionsRig {
  ActionsRig() {
    messages = {question(QStringLiteral("q"), QStringLiteral("再来")),
                answer(QStringLiteral("a"), QStringLiteral("答"))};
  }
  MessageActions actions() {
    return MessageActions({
        .currentSessionId = [this] { return session; },
        .messages = [this] { return messages; },
        .isPending = [this] { return pending; },
        .sendTurn = [this](const QString& text) { sent << text; },
        .setSessionModel =
            [this](const QString& s, const QString& model, std::function<void(bool)> done) {
              modelChanges << s + u'=' + model;
              answerModel = std::move(done);
            },
        .rate = [this](const QString& id, const QString& s,
                       int r) { ratings << QStringLiteral("%1/%2/%3").arg(id, s).arg(r); },
        .playingMessageId = [this] { return playing; },
        .readAloud = [this](const QString& id, const QString&) { playing = id; },
        .stopReadAloud = [this] { playing.reset(); },
        .editUserMessage = [this](const QString& text) { edited << text; },
    });
  }
  std::optional<QString> session = QStringLiteral("s1");
  QList<ChatMessage> messages;
  bool pending = false;
  QStringList sent, modelChanges, ratings, edited;
  std::function<void(bool)> answerModel;
  std::optional<QString> playing;
};

TEST(MessageActionsTest, ARegenerateWithAnotherModelWaitsForTheModelChange) {
  ActionsRig rig;
  const MessageActions actions = rig.actions();
  actions.regenerateWithModel(rig.messages[1], QStringLiteral("m2"));
  EXPECT_EQ(rig.modelChanges, QStringList{QStringLiteral("s1=m2")});
  EXPECT_TRUE(rig.sent.isEmpty()) << "nothing goes out before the service took the model";
  rig.answerModel(true);
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("再来")});

  actions.regenerateWithModel(rig.messages[1], QStringLiteral("m3"));
  rig.answerModel(false);
  EXPECT_EQ(rig.sent.size(), 1) << "a refused model sends nothing";
  actions.regenerateWithModel(rig.messages[1], QStringLiteral("m4"));
  rig.session = QStringLiteral("other");
  rig.answerModel(true);
  EXPECT_EQ(rig.sent.size(), 1) << "the user has moved to another session";

  actions.regenerate(rig.messages[1]);
  EXPECT_EQ(rig.sent.size(), 2);
  actions.sendRating(rig.messages[1], -1);
  EXPECT_EQ(rig.ratings, QStringList{QStringLiteral("a/other/-1")});
  rig.session.reset();
  actions.sendRating(rig.messages[1], 1);
  EXPECT_EQ(rig.ratings.size(), 1) << "no session, no rating";
  actions.toggleReadAloud(rig.messages[1]);
  EXPECT_TRUE(actions.isReading(rig.messages[1]));
  actions.toggleReadAloud(rig.messages[1]);
  EXPECT_FALSE(rig.playing);
  actions.editUserMessage(rig.messages[0]);
  EXPECT_EQ(rig.edited, QStringList{QStringLiteral("再来")});
}

class FooterViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<SettingsStore>(
        QDir(temporaryHome()).filePath(QStringLiteral("footer.ini")));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
  }
  FakeSystemAppearance appearance;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ThemeManager> theme;
};

TEST_F(FooterViewsTest, TheFooterFollowsHoverAndItsButtonsAct) {
  ActionsRig rig;
  rig.messages[1].serverMsgId = QStringLiteral("srv");
  rig.messages[1].model = QStringLiteral("m1");
  const MessageActions actions = rig.actions();
  MessageActionsFooter footer(
      {.message = rig.messages[1], .isLastAssistant = true, .timeText = QStringLiteral("09:30")},
      *theme, actions, [] {
        return MessageActionsFooter::Models{
            {{.model = QStringLiteral("m1"), .name = QStringLiteral("一号")}}, {}};
      });
  EXPECT_EQ(footer.parts(), (QList<FooterPart>{FooterPart::statusText}));
  footer.setHovered(true);
  ASSERT_TRUE(footer.partWidget(FooterPart::modelName));
  EXPECT_EQ(qobject_cast<QLabel*>(footer.partWidget(FooterPart::modelName))->text(),
            QStringLiteral("一号"));
  qobject_cast<QToolButton*>(footer.partWidget(FooterPart::thumbsUp))->click();
  EXPECT_EQ(rig.ratings, QStringList{QStringLiteral("a/s1/1")});
  qobject_cast<QToolButton*>(footer.partWidget(FooterPart::copy))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("答"));
  EXPECT_EQ(footer.partWidget(FooterPart::copy)->property("symbol").toString(),
            QStringLiteral("checkmark"));
  qobject_cast<QToolButton*>(footer.partWidget(FooterPart::regenerate))->click();
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("再来")});

  std::unique_ptr<QMenu> menu(footer.makeMenu(nullptr));
  QStringList titles;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("已复制"), QStringLiteral("复制（含执行详情）"),
                                 QStringLiteral("重新生成"), QStringLiteral("换模型重答")}));
}

// A reply whose confirmation card still waits is not "已完成": its status says it waits for the
// user, and turns to the completion once the card is answered.
TEST_F(FooterViewsTest, AReplyWithAWaitingCardSaysSoUntilTheCardIsAnswered) {
  ActionsRig rig;
  ChatMessage reply = rig.messages[1];
  reply.elapsedSeconds = 4;
  reply.contentBlocks = {ContentBlock::makeText(QStringLiteral("发送前请确认：")),
                         ContentBlock::makeConfirmAction({.handleId = QStringLiteral("h-9")})};
  const MessageActions actions = rig.actions();
  auto cards = std::make_shared<CardOutcomes>();
  MessageActionsFooter footer(
      {.message = reply, .timeText = QStringLiteral("09:30"), .cardOutcomes = cards}, *theme,
      actions, [] { return MessageActionsFooter::Models{}; });
  const auto status = [&] {
    return qobject_cast<QLabel*>(footer.partWidget(FooterPart::statusText))->text();
  };
  EXPECT_EQ(status(), QStringLiteral("等待确认 · 09:30"));
  cards->setConfirm(CardOutcomes::keyOf(reply.contentBlocks.constLast()),
                    {.state = CardOutcomes::Confirm::State::succeeded});
  EXPECT_EQ(status(), QStringLiteral("已完成 · 用时 4s · 09:30"));
}

// A history card on the newest reply waits only within its time limit; when that runs out the
// footer stops saying "等待确认", though nothing was recorded. On an older reply it never waits.
TEST_F(FooterViewsTest, AHistoryCardsWaitEndsWithItsTimeLimit) {
  ActionsRig rig;
  ChatMessage reply = rig.messages[1];
  reply.elapsedSeconds = 4;
  ContentBlock card = ContentBlock::makeConfirmAction(
      {.handleId = QStringLiteral("h-7"),
       .ttlSeconds = 60,
       .receivedAt = QDateTime::currentDateTimeUtc().addMSecs(-59'500)});
  card.cardFromHistory = true;
  reply.contentBlocks = {ContentBlock::makeText(QStringLiteral("发送前请确认：")), card};
  const MessageActions actions = rig.actions();
  auto cards = std::make_shared<CardOutcomes>();
  for (const bool newest : {true, false}) {
    MessageActionsFooter footer({.message = reply,
                                 .isLastAssistant = newest,
                                 .timeText = QStringLiteral("09:30"),
                                 .cardOutcomes = cards},
                                *theme, actions, [] { return MessageActionsFooter::Models{}; });
    const auto status = [&] {
      return qobject_cast<QLabel*>(footer.partWidget(FooterPart::statusText))->text();
    };
    if (newest) EXPECT_EQ(status(), QStringLiteral("等待确认 · 09:30"));
    EXPECT_TRUE(waitUntil([&] { return status() == QStringLiteral("已完成 · 用时 4s · 09:30"); }))
        << status().toStdString();
  }
  EXPECT_EQ(cards->confirm(CardOutcomes::keyOf(card)), CardOutcomes::Confirm{});
}

// The row's menu opens at the message's footer with the kit's placement and is drawn in the
// theme's colours; with VELTO_SCREENSHOT_DIR set it is saved as message-row-menu-<mode>.png.
TEST(MessageRowMenuTest, TheRowMenuIsTheKitsAndReadsInBothThemes) {
  ActionsRig rig;
  rig.messages[1].serverMsgId = QStringLiteral("srv");
  const MessageActions actions = rig.actions();
  ThemeManager& themes = ThemeManager::shared();
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const bool dark = mode == ThemeMode::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    themes.setThemeMode(mode);
    QWidget window;
    window.resize(420, 300);
    window.setAutoFillBackground(true);
    auto* footer = new MessageActionsFooter(
        {.message = rig.messages[1], .isLastAssistant = true, .timeText = QStringLiteral("09:30")},
        themes, actions, [] { return MessageActionsFooter::Models{}; }, &window);
    footer->setHovered(true);
    footer->setGeometry(16, 260, 388, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    std::unique_ptr<KitMenu> menu(footer->makeMenu(&window));
    menu->popupAt(footer);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // Near the window's bottom edge the menu flips above the footer.
    EXPECT_TRUE(menu->opensUpward());
    EXPECT_LT(menu->geometry().bottom(), footer->mapToGlobal(QPoint(0, 0)).y());
    const QImage drawn = menu->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 4, drawn.height() / 2),
              themes.currentTheme().surfaceBackground);

    if (!screenshotFolder().isEmpty()) {
      QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(2);
      image.fill(themes.panelBackground());
      window.render(&image);
      {
        QPainter painter(&image);
        menu->render(&painter, menu->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()));
      }
      EXPECT_TRUE(saveScreenshot(image, QStringLiteral("message-row-menu-") +
                                            (dark ? "dark" : "light") + QStringLiteral(".png")));
    }
    menu->hide();
  }
  themes.setThemeMode(ThemeMode::light);
}

QByteArray pngOf(QSize size) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return png;
}

// The images the design-centre button was asked to open, by id.
struct OpenInDesignCenter : ChatImageDesignCenter {
  explicit OpenInDesignCenter(QStringList& opened) : opened(opened) {}
  void openInDesignCenter(const MessageImage& image) override { opened << image.id; }
  QStringList& opened;
};

TEST(ImageLightboxTest, TheImageFitsTheBoxAndSmallImagesGrow) {
  EXPECT_EQ(ChatImageLightbox::fittedFrame({1000, 800}, {10, 10}), QSizeF(688, 688));
  EXPECT_EQ(ChatImageLightbox::fittedFrame({1000, 800}, {0, 0}), QSizeF(900, 688));
  EXPECT_EQ(ChatImageLightbox::fittedFrame({1000, 800}, {2000, 100}), QSizeF(900, 45));
}

TEST(ImageLightboxTest, TheViewerZoomsPansAndClosesEverywhere) {
  ChatImagePreview preview;
  QWidget mainWindow, smallWindow;
  mainWindow.resize(1000, 800);
  smallWindow.resize(480, 600);
  mainWindow.show();
  smallWindow.show();
  QStringList saved, designed;
  const ChatImageLightbox::Actions actions{[&](const MessageImage& image) { saved << image.id; }};
  actions.neighbours->designCenter.bind(std::make_shared<OpenInDesignCenter>(designed));
  ChatImageLightboxPresenter inMain(&mainWindow, preview, actions);
  ChatImageLightboxPresenter inSmall(&smallWindow, preview, actions);
  MessageImage image;
  image.id = QStringLiteral("i1");
  image.data = pngOf({100, 50});
  image.ossUrl = QStringLiteral("https://oss.test/design-results/1.png");
  preview.show(image);
  ASSERT_TRUE(inMain.lightbox() && inSmall.lightbox());
  ChatImageLightbox& box = *inMain.lightbox();
  EXPECT_EQ(box.size(), QSize(1000, 800));
  EXPECT_EQ(box.toolbarButtons().size(), 3);

  // Pinch limits, and the pan returning when a pinch ends at 1×.
  box.magnify(10);
  EXPECT_EQ(box.state().scale, 6);
  box.magnifyEnded();
  box.dragBy({30, 0});
  box.dragEnded();
  EXPECT_EQ(box.state().offset, QPointF(30, 0));
  box.magnify(0.01);
  box.magnifyEnded();
  EXPECT_EQ(box.state().offset, QPointF()) << "back to rest";
  box.dragBy({30, 0});
  EXPECT_EQ(box.state().offset, QPointF()) << "no pan at 1×";
  box.toggleZoom();
  EXPECT_EQ(box.state().scale, 2);

  // A click on the image keeps it open; on the backdrop it closes in both windows.
  QTest::mouseClick(&box, Qt::LeftButton, {}, box.imageRect().center().toPoint());
  EXPECT_TRUE(preview.image());
  box.toolbarButtons()[1]->click();
  EXPECT_EQ(saved, QStringList{QStringLiteral("i1")});
  EXPECT_TRUE(preview.image()) << "saving leaves the viewer open";
  box.toggleZoom();
  EXPECT_EQ(box.state().scale, 1);
  QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 700));
  EXPECT_FALSE(preview.image());
  EXPECT_FALSE(inSmall.lightbox());

  image.ossUrl.reset();
  preview.show(image);
  ASSERT_TRUE(inSmall.lightbox());
  EXPECT_EQ(inSmall.lightbox()->toolbarButtons().size(), 2) << "no design button";
  QTest::keyClick(inSmall.lightbox(), Qt::Key_Escape);
  EXPECT_FALSE(preview.image());

  image.ossUrl = QStringLiteral("https://oss.test/design-results/1.png");
  image.data.clear();  // nothing to draw: the backdrop and toolbar still close it
  preview.show(image);
  inMain.lightbox()->toolbarButtons()[0]->click();
  EXPECT_EQ(designed, QStringList{QStringLiteral("i1")});
  EXPECT_FALSE(preview.image());
}

}  // namespace

namespace {

// The viewer fades in as it appears and drops the effect once it is fully shown.
TEST(ImageLightboxTest, TheViewerFadesInAndThenPaintsWithoutTheEffect) {
  ChatImagePreview preview;
  QWidget window;
  window.resize(600, 400);
  window.show();
  ChatImageLightboxPresenter presenter(&window, preview, {});
  MessageImage image;
  image.id = QStringLiteral("i2");
  image.data = pngOf({40, 40});
  preview.show(image);
  ASSERT_TRUE(presenter.lightbox());
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(presenter.lightbox()->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 1.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter.lightbox()->graphicsEffect(); }));
}

}  // namespace
