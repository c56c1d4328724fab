// The card of the changes a sandboxed run held for the user, as a reply draws it from the
// action's reply: its rows and count, the user's decision through the rows' port (each press
// asks the store once, on a worker), the decision read again whenever the card is built, a
// store this computer does not have, and both themes. With VELTO_SCREENSHOT_DIR set the card
// is also drawn there in each state, light and dark.
#include "chat/engine/ChatMessage.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/ui/AssistantReplyView.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatCardFrame.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/HeldChangesCard.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>

#include "FakeHeldChangesDecisions.h"
#include "ReplyViewFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Decision = HeldChangesDecisions::Decision;

const QString kHeldTitle = QStringLiteral("这些改动会在你以后运行程序时自动执行，已暂缓");
const QString kHeldKept = QStringLiteral("已保留，改动已写入");
const QString kHeldDropped = QStringLiteral("已撤销，改动未写入");
const QString kHeldNotHere = QStringLiteral("这些改动不在本机，无法处理");

QString heldStoreId(char digit) {
  return QString(32, QLatin1Char(digit));
}

QString heldLongPath() {
  return QStringLiteral("/home/user/projects/") + QString(80, u'd') +
         QStringLiteral("/scripts/deploy-everything.sh");
}

// The reply text a shell run posts back when it held `count` changes in store `id`.
QString heldShellReply(const QString& id, int count) {
  QJsonArray changes;
  changes.append(QJsonObject{{"path", heldLongPath()},
                             {"change", "修改"},
                             {"kind", "你的程序"},
                             {"why", "以后运行这个程序时会执行新写入的内容"}});
  for (int i = 1; i < count; ++i)
    changes.append(
        QJsonObject{{"path", QStringLiteral("/home/user/.config/autostart/a%1.desktop").arg(i)},
                    {"change", "新建"},
                    {"kind", "开机启动项"},
                    {"why", "登录时会自动运行"}});
  const QJsonObject reply{
      {"ok", true},
      {"exit_code", 0},
      {"stdout", ""},
      {"held_changes", QJsonObject{{"id", id}, {"title", kHeldTitle}, {"changes", changes}}},
      {"notice", "以下改动已暂缓"}};
  return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// A finished reply whose one shell call held changes, with its card as the engine gives it.
ChatMessage replyWithHeldChanges(const QString& id, int count) {
  const LocalToolOutcome outcome = LocalToolOutcome::fromReply(heldShellReply(id, count));
  ChatMessage message =
      ChatMessage::make(QStringLiteral("a-") + id.left(4), ChatMessage::Role::assistant, {}, false);
  message.contentBlocks.append(ContentBlock::makeText(QStringLiteral("我改了你的部署脚本。")));
  if (outcome.heldChanges)
    message.contentBlocks.append(ContentBlock::makeHeldChanges(*outcome.heldChanges));
  return message;
}

// The widgets named `name` that the card shows now.
QAbstractButton* shownHeldButton(QWidget* card, const QString& name) {
  for (QAbstractButton* button : card->findChildren<QAbstractButton*>(name))
    if (button->isVisibleTo(card)) return button;
  return nullptr;
}

class HeldChangesCardTest : public ReplyViewFixture {
 protected:
  void SetUp() override {
    ReplyViewFixture::SetUp();
    context->neighbours->heldChanges.bind(stores);
  }

  // The reply drawn as the chat column draws it, on a shown page of the given width.
  HeldChangesCard* show(const ChatMessage& message, int width = 460) {
    page = std::make_unique<QWidget>();
    auto* margin = new QVBoxLayout(page.get());
    margin->setContentsMargins(16, 12, 16, 12);
    auto* view = new AssistantReplyView(QStringLiteral("s1"), *context, page.get());
    margin->addWidget(view);
    view->setMessage(message);
    page->resize(width, page->sizeHint().height());
    page->show();
    QApplication::processEvents();
    return view->findChild<HeldChangesCard*>();
  }

  void screenshot(const QString& name) {
    if (screenshotFolder().isEmpty()) return;
    page->setAutoFillBackground(true);
    for (const bool dark : {false, true}) {
      theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      QPalette palette = page->palette();
      palette.setColor(QPalette::Window, theme->currentTheme().surfaceBackground);
      page->setPalette(palette);
      page->resize(page->width(), page->sizeHint().height());
      QApplication::processEvents();
      EXPECT_TRUE(saveScreenshot(
          page->grab().toImage(),
          name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
    }
    theme->setThemeMode(ThemeMode::light);
  }

  std::shared_ptr<FakeHeldChangesDecisions> stores = std::make_shared<FakeHeldChangesDecisions>();
  std::unique_ptr<QWidget> page;
};

TEST_F(HeldChangesCardTest, AReplyWithHeldChangesShowsItsRowsACountAndBothButtons) {
  const QString id = heldStoreId('a');
  stores->set(id, Decision::pending);
  HeldChangesCard* card = show(replyWithHeldChanges(id, 8));
  ASSERT_TRUE(card);
  const QStringList texts = card->shownTexts();
  EXPECT_TRUE(texts.contains(kHeldTitle));
  EXPECT_TRUE(texts.contains(QStringLiteral("修改 · 你的程序")));
  EXPECT_TRUE(texts.contains(QStringLiteral("以后运行这个程序时会执行新写入的内容")));
  EXPECT_TRUE(texts.contains(QStringLiteral("还有 2 项"))) << texts.join(u'|').toStdString();
  for (const QString& line : {kHeldKept, kHeldDropped, kHeldNotHere})
    EXPECT_FALSE(texts.contains(line));

  QList<QWidget*> rows;
  for (QWidget* row : card->findChildren<QWidget*>(QStringLiteral("heldChange")))
    if (row->isVisibleTo(card)) rows.append(row);
  ASSERT_EQ(rows.size(), HeldChangesCard::shownRows);
  // The long path is cut in the middle, its ends kept; the row tells it whole.
  auto* path = rows.constFirst()->findChild<ElidedLabel*>();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->text(), heldLongPath());
  EXPECT_NE(path->shownText(), heldLongPath());
  EXPECT_TRUE(path->shownText().startsWith(QStringLiteral("/home/")));
  EXPECT_TRUE(path->shownText().endsWith(QStringLiteral("deploy-everything.sh")));
  EXPECT_EQ(rows.constFirst()->toolTip(), heldLongPath());
  EXPECT_LE(path->geometry().right(), rows.constFirst()->width());

  EXPECT_TRUE(card->offersDecision());
  for (const QString& name : {QStringLiteral("keep"), QStringLiteral("drop")}) {
    QAbstractButton* button = shownHeldButton(card, name);
    ASSERT_TRUE(button) << name.toStdString();
    EXPECT_TRUE(button->isEnabled());
  }
  EXPECT_TRUE(stores->decideCalls().isEmpty()) << "drawing a card decides nothing";
  screenshot(QStringLiteral("held-changes-pending"));
}

TEST_F(HeldChangesCardTest, APressDecidesOnceAndTheCardBuiltAgainShowsTheDecision) {
  struct Case {
    const char* name;
    char digit;
    bool keep;
    Decision decision;
    QString line;
  };
  for (const Case& c : {Case{"keep", 'b', true, Decision::kept, kHeldKept},
                        Case{"drop", 'c', false, Decision::dropped, kHeldDropped}}) {
    SCOPED_TRACE(c.name);
    const QString id = heldStoreId(c.digit);
    stores->set(id, Decision::pending);
    const ChatMessage message = replyWithHeldChanges(id, 2);
    HeldChangesCard* card = show(message);
    ASSERT_TRUE(card);
    QAbstractButton* button = shownHeldButton(card, QString::fromLatin1(c.name));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    // A second press while the store decides, on either button, asks nothing more.
    EXPECT_TRUE(card->isDeciding());
    for (const QString& name : {QStringLiteral("keep"), QStringLiteral("drop")}) {
      QAbstractButton* pressed = shownHeldButton(card, name);
      ASSERT_TRUE(pressed);
      EXPECT_FALSE(pressed->isEnabled());
      QTest::mouseClick(pressed, Qt::LeftButton);
    }
    card->keep();
    card->drop();
    ASSERT_TRUE(waitUntil([&] { return card->decision() != Decision::pending; }));
    QApplication::processEvents();
    EXPECT_EQ(card->decision(), c.decision);
    EXPECT_FALSE(card->isDeciding());
    EXPECT_EQ(stores->decideCalls(), (QList<std::pair<QString, bool>>{{id, c.keep}}));
    EXPECT_TRUE(card->shownTexts().contains(c.line)) << card->shownTexts().join(u'|').toStdString();
    EXPECT_FALSE(shownHeldButton(card, QStringLiteral("keep")));
    EXPECT_FALSE(shownHeldButton(card, QStringLiteral("drop")));

    // The same reply drawn again (a recycled row, a relaunch) reads the store's decision.
    HeldChangesCard* again = show(message);
    ASSERT_TRUE(again);
    EXPECT_NE(again, card);
    EXPECT_EQ(again->decision(), c.decision);
    EXPECT_TRUE(again->shownTexts().contains(c.line));
    EXPECT_FALSE(again->offersDecision());
    EXPECT_FALSE(shownHeldButton(again, QStringLiteral("keep")));
    EXPECT_FALSE(shownHeldButton(again, QStringLiteral("drop")));
    again->keep();
    QApplication::processEvents();
    EXPECT_EQ(stores->decideCalls().size(), 1);
    stores = std::make_shared<FakeHeldChangesDecisions>();
    context->neighbours->heldChanges.bind(stores);
  }
}

TEST_F(HeldChangesCardTest, TheCardShowsWhatTheStoreRecordsWhenItIsBuilt) {
  struct Case {
    const char* name;
    char digit;
    std::optional<Decision> stored;  // none: no such store on this computer
    QString line;                    // empty: the buttons instead
  };
  for (const Case& c :
       {Case{"pending", 'd', Decision::pending, {}}, Case{"kept", 'e', Decision::kept, kHeldKept},
        Case{"dropped", 'f', Decision::dropped, kHeldDropped},
        Case{"another computer's or gone", '0', std::nullopt, kHeldNotHere}}) {
    SCOPED_TRACE(c.name);
    const QString id = heldStoreId(c.digit);
    if (c.stored) stores->set(id, *c.stored);
    HeldChangesCard* card = show(replyWithHeldChanges(id, 3));
    ASSERT_TRUE(card);
    const QStringList texts = card->shownTexts();
    EXPECT_TRUE(texts.contains(kHeldTitle));
    EXPECT_TRUE(texts.contains(QStringLiteral("新建 · 开机启动项")));
    for (const QString& line : {kHeldKept, kHeldDropped, kHeldNotHere})
      EXPECT_EQ(texts.contains(line), line == c.line) << line.toStdString();
    EXPECT_EQ(bool(shownHeldButton(card, QStringLiteral("keep"))), c.line.isEmpty());
    EXPECT_EQ(bool(shownHeldButton(card, QStringLiteral("drop"))), c.line.isEmpty());
    EXPECT_EQ(card->offersDecision(), c.line.isEmpty());
    if (!c.stored) {
      card->keep();
      QApplication::processEvents();
      EXPECT_TRUE(stores->decideCalls().isEmpty()) << "nothing to decide here";
      screenshot(QStringLiteral("held-changes-not-here"));
    }
  }
}

// A press decides what the store holds, so the card lists the store's own changes: a reply that
// names other ones (a service's word) does not change what the user sees.
TEST_F(HeldChangesCardTest, TheCardListsTheStoresOwnChangesNotTheReplys) {
  const QString id = heldStoreId('c');
  stores->set(id, Decision::pending);
  stores->setChanges(id, {{QStringLiteral("/home/user/.bashrc"), QStringLiteral("修改"),
                           QStringLiteral("启动项"), QStringLiteral("每次打开终端时都会执行")}});
  HeldChangesCard* card = show(replyWithHeldChanges(id, 3));
  ASSERT_TRUE(card);
  const QStringList texts = card->shownTexts();
  EXPECT_TRUE(texts.contains(QStringLiteral("/home/user/.bashrc")))
      << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("修改 · 启动项")));
  EXPECT_FALSE(texts.contains(heldLongPath()));
  EXPECT_FALSE(texts.contains(QStringLiteral("新建 · 开机启动项")));
}

// Unbound, the port has no stores: the card is drawn and offers nothing.
TEST_F(HeldChangesCardTest, WithoutTheStoresEveryCardIsNotHere) {
  context->neighbours->heldChanges.bind(nullptr);
  HeldChangesCard* card = show(replyWithHeldChanges(heldStoreId('1'), 1));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->decision(), Decision::unknown);
  EXPECT_TRUE(card->shownTexts().contains(kHeldNotHere));
  EXPECT_FALSE(shownHeldButton(card, QStringLiteral("keep")));
}

TEST_F(HeldChangesCardTest, TheCardFollowsTheThemeAndKeepsItsState) {
  const QString id = heldStoreId('2');
  stores->set(id, Decision::kept);
  HeldChangesCard* card = show(replyWithHeldChanges(id, 1));
  ASSERT_TRUE(card);
  for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    theme->setThemeMode(mode);
    QApplication::processEvents();
    auto* frame = card->findChild<ChatCardFrame*>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->fill(), ChatCardColors::of(*theme).semantic.bubbleToolBackground);
    EXPECT_TRUE(card->shownTexts().contains(kHeldKept));
    EXPECT_TRUE(card->shownTexts().contains(kHeldTitle));
  }
  screenshot(QStringLiteral("held-changes-kept"));
}

}  // namespace
