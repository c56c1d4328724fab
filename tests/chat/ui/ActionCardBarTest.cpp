#include "chat/engine/ChatTurnTestBed.h"

#include "chat/ui/ActionCardBar.h"
#include "support/Screenshots.h"
#include "ui/KitButton.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCardConfirmPath = QStringLiteral("/api/native/confirm_action");
const QString kCardReproposePath = QStringLiteral("/api/native/confirm_action/repropose");
const QDateTime kCardReceived(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);

QString cardGalleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

QJsonObject cardButton(const QString& label, const QString& kind, const QJsonObject& more = {}) {
  QJsonObject json = more;
  json.insert("label", label);
  json.insert("kind", kind);
  return json;
}

// The consents a card gives, as "1 <session>" or "0 <session>" ("-": the session to come).
struct SetCloudPCConsent : ActionCardConsent {
  explicit SetCloudPCConsent(QStringList& consents) : consents(consents) {}
  void setCloudPCConsent(bool allowed, const std::optional<QString>& sid) override {
    consents.append((allowed ? QStringLiteral("1 ") : QStringLiteral("0 ")) +
                    sid.value_or(QStringLiteral("-")));
  }
  QStringList& consents;
};

class ActionCardBarTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
    showSession(shownSession, {});
  }
  void TearDown() override {
    host.reset();
    ThemeManager::shared().setThemeMode(ThemeMode::light);
    ChatTurnTestBed::TearDown();
  }

  ActionCardBar::Environment environment() {
    return {.engine = *engine,
            .theme = ThemeManager::shared(),
            .openURL = [this](const QUrl& url) { opened.append(url); },
            .neighbours = neighbours,
            .showWarning = [this](const QString& text) { warnings.append(text); },
            .now = [this] { return clockNow; }};
  }

  // Pushes the card for the shown session and returns the bar the host shows for it.
  ActionCardBar* push(const QJsonObject& json) {
    const std::optional<ActionCardData> card = ActionCardData::parse(json, kCardReceived);
    EXPECT_TRUE(card.has_value());
    WebSocketChatService::ActionCards cards = engine->pendingActionCards();
    cards.insert(shownSession, *card);
    EngineDriver::shown(*engine).setPendingActionCards(cards);
    if (!host) host = std::make_unique<ActionCardBarHost>(environment());
    return host->bar();
  }
  bool cardShown() const { return engine->pendingActionCards().contains(shownSession); }
  static QAbstractButton* buttonLabelled(ActionCardBar* bar, const QString& id) {
    for (auto* b : bar->findChildren<QAbstractButton*>(QStringLiteral("actionButton")))
      if (b->property("buttonId").toString() == id) return b;
    return nullptr;
  }

  QDateTime clockNow = kCardReceived;
  std::unique_ptr<ActionCardBarHost> host;
  QList<QUrl> opened;
  QStringList consents;
  const std::shared_ptr<ActionCardNeighbours> neighbours = [this] {
    auto made = std::make_shared<ActionCardNeighbours>();
    made->consent.bind(std::make_shared<SetCloudPCConsent>(consents));
    return made;
  }();
  QStringList warnings;
};

TEST_F(ActionCardBarTest, AReplySendsItsTurnAndLeavesAndARefusedOneStays) {
  ActionCardBar* bar =
      push({{"title", "选一个"},
            {"actions", QJsonArray{cardButton("好的", "reply", {{"value", "就这样 "}}),
                                   cardButton("空", "reply")}}});
  ASSERT_NE(bar, nullptr);
  const ActionCardData::ActionButton empty = bar->card().actions[1];
  LogCapture log(QStringLiteral("ActionCardBar"));
  bar->presenter().perform(empty);
  EXPECT_EQ(log.messages(), QStringList{"⚠️ reply 缺 value"});
  EXPECT_TRUE(cardShown());

  // While the session still answers, the reply waits: disabled, and refused if pressed.
  sendStream(shownSession, QStringLiteral("running"));
  const ActionCardData::ActionButton reply = bar->card().actions[0];
  EXPECT_FALSE(bar->presenter().isButtonEnabled(reply));
  bar->presenter().perform(reply);
  EXPECT_TRUE(cardShown());
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
  engine->stop();

  EXPECT_TRUE(bar->presenter().isButtonEnabled(reply));
  bar->presenter().perform(reply);
  EXPECT_FALSE(cardShown());
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(engine->messages().value(0).text, QStringLiteral("就这样 "));
  EXPECT_TRUE(log.messages().contains("🃏 reply source= value=就这样 "));
}

TEST_F(ActionCardBarTest, ConfirmRemembersOnlyWhatTheUserTickedAndAFailureSaysSo) {
  fake.on("POST", kCardConfirmPath,
          FakeReply::json(QJsonObject{{"ok", false}, {"error", ""}, {"card_state", "live"}}));
  ActionCardBar* bar =
      push({{"source", "mail"},
            {"actions", QJsonArray{cardButton("好，执行", "confirm",
                                              {{"handle_id", "h-1234567890"}, {"remember", true}}),
                                   cardButton("取消", "dismiss")}}});
  ASSERT_NE(bar->findChild<QCheckBox*>(QStringLiteral("rememberToggle")), nullptr);
  bar->presenter().perform(bar->card().actions[0]);
  EXPECT_FALSE(cardShown());
  ASSERT_TRUE(waitForRequestsTo(kCardConfirmPath, 1));
  const QJsonObject body = requestsTo(kCardConfirmPath).value(0).json();
  EXPECT_EQ(body, (QJsonObject{{"handle_id", "h-1234567890"}, {"session_id", shownSession}}));
  EXPECT_EQ(engine->messages().value(0).text, QStringLiteral("好，执行"));
  // A live card comes back; the failure without a message never reads as done.
  ASSERT_TRUE(waitUntil([&] { return cardShown(); }, FakeService::kDefaultWait));
  EXPECT_EQ(engine->messages().value(1).text, QStringLiteral("操作没有完成，请稍后重试"));

  bar = host->bar();
  ASSERT_NE(bar, nullptr);
  bar->findChild<QCheckBox*>(QStringLiteral("rememberToggle"))->setChecked(true);
  bar->presenter().perform(bar->card().actions[0]);
  ASSERT_TRUE(waitForRequestsTo(kCardConfirmPath, 2));
  EXPECT_EQ(requestsTo(kCardConfirmPath).value(1).json().value("remember"), QJsonValue(true));
}

TEST_F(ActionCardBarTest, ClosingRejectsEachOpenHandleOnceAndAnExpiredCardNone) {
  fake.on("POST", kCardConfirmPath, FakeReply::json(QJsonObject{{"ok", true}}));
  const QJsonArray actions{cardButton("确认", "confirm", {{"handle_id", "same-handle"}}),
                           cardButton("也确认", "confirm", {{"handle_id", "same-handle"}}),
                           cardButton("空", "confirm")};
  ActionCardBar* bar = push({{"actions", actions}, {"ttl_seconds", 60}});
  EXPECT_EQ(ActionCardBarPresenter::uniqueConfirmActions(bar->card().actions),
            QStringList{"same-handle"});
  LogCapture reject(QStringLiteral("ConfirmCardRedeem"));
  bar->findChild<QAbstractButton*>(QStringLiteral("closeButton"))->click();
  EXPECT_FALSE(cardShown());
  ASSERT_TRUE(waitForRequestsTo(kCardConfirmPath, 1));
  EXPECT_EQ(requestsTo(kCardConfirmPath).value(0).json().value("reject"), QJsonValue(true));
  EXPECT_EQ(reject.messages(), QStringList{"✋ reject handle=same-han sid=session-"});

  clockNow = kCardReceived.addSecs(61);
  bar = push({{"actions", actions}, {"ttl_seconds", 60}});
  EXPECT_TRUE(bar->presenter().isExpired());
  LogCapture log(QStringLiteral("ActionCardBar"));
  bar->presenter().perform(bar->card().actions[0]);
  EXPECT_EQ(log.messages(), QStringList{"🃏 已过期，忽略 kind=confirm"});
  const qsizetype rejectsBefore = reject.messages().size();
  bar->presenter().cancelConfirm(QStringLiteral("close_x"));
  // A reject is logged as it is handed to the service, before any request leaves.
  EXPECT_EQ(reject.messages().size(), rejectsBefore);
  EXPECT_EQ(requestsTo(kCardConfirmPath).size(), 1);
}

TEST_F(ActionCardBarTest, AnExpiredCardIsProposedAgainOnce) {
  fake.on(
      "POST", kCardReproposePath,
      FakeReply::json(QJsonObject{
          {"ok", true},
          {"card", QJsonObject{{"title", "新的确认"},
                               {"ttl_seconds", 120},
                               {"actions", QJsonArray{cardButton("确认执行", "confirm",
                                                                 {{"handle_id", "h-new"}})}}}}}));
  clockNow = kCardReceived.addSecs(30);
  ActionCardBar* bar =
      push({{"ttl_seconds", 30},
            {"repropose", true},
            {"actions", QJsonArray{cardButton("确认", "confirm", {{"handle_id", "h-old"}})}}});
  ASSERT_TRUE(bar->presenter().isExpired());
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("expiredText"))->text(),
            QStringLiteral("确认已过期"));
  bar->presenter().repropose();
  bar->presenter().repropose();  // a second press while the first runs sends nothing
  ASSERT_TRUE(waitUntil(
      [&] {
        return engine->pendingActionCards().value(shownSession).title == QStringLiteral("新的确认");
      },
      FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(kCardReproposePath).size(), 1);
  EXPECT_EQ(requestsTo(kCardReproposePath).value(0).json().value("handle_id"), QJsonValue("h-old"));
  EXPECT_EQ(host->bar()->card().title, QStringLiteral("新的确认"));

  clockNow = kCardReceived.addSecs(30);
  bar = push({{"ttl_seconds", 10},
              {"repropose", true},
              {"actions", QJsonArray{cardButton("确认", "confirm")}}});
  bar->presenter().repropose();
  EXPECT_EQ(bar->presenter().reproposeError(),
            QStringLiteral("这张卡缺少重新发起所需的信息，请重说一遍该操作"));
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("expiredText"))->text(),
            *bar->presenter().reproposeError());
}

TEST_F(ActionCardBarTest, OnlyWebAddressesOpenAndLogsKeepSchemeAndHost) {
  ActionCardBar* bar =
      push({{"actions", QJsonArray{cardButton("看看", "open_url",
                                              {{"url", "https://docs.example/path?token=secret"}}),
                                   cardButton("文件", "open_url", {{"url", "file:///etc/passwd"}}),
                                   cardButton("打开", "open_file"),
                                   cardButton("云电脑", "enable_cloud_pc", {{"value", "开机"}})}}});
  LogCapture log(QStringLiteral("ActionCardBar"));
  const auto actions = bar->card().actions;
  bar->presenter().perform(actions[1]);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(warnings, QStringList{"只能打开 http 或 https 网页链接"});
  bar->presenter().perform(actions[0]);
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://docs.example/path?token=secret")});
  EXPECT_TRUE(bar->presenter().openedIds().contains(actions[0].id));
  EXPECT_FALSE(bar->presenter().isButtonEnabled(actions[0]));
  EXPECT_FALSE(bar->presenter().isButtonEnabled(actions[2]));
  bar->presenter().perform(actions[2]);
  EXPECT_EQ(log.messages(), (QStringList{"⚠️ open_url 拒绝非网页地址 url=file://",
                                         "🃏 open_url source= label=看看 url=https://docs.example",
                                         "⚠️ 未知 action kind=open_file，忽略"}));
  EXPECT_TRUE(cardShown());
  EXPECT_EQ(ActionCardBarPresenter::kindSymbol("enable_cloud_pc"),
            QStringLiteral("questionmark.circle"));

  bar->presenter().perform(actions[3]);
  EXPECT_EQ(consents, QStringList{"1 " + shownSession});
  EXPECT_FALSE(cardShown());
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
}

TEST_F(ActionCardBarTest, TheCountdownFoldsAndRendersInBothThemes) {
  // The pictures go to the screenshot folder, made when missing; with none given, to one of a
  // temporary folder that does not exist yet.
  QTemporaryDir scratch;
  const QString given = screenshotFolder();
  const QString shots = given.isEmpty() ? scratch.filePath("not/made/yet") : given;
  qputenv("VELTO_SCREENSHOT_DIR", shots.toUtf8());
  const struct Restore {
    QString given;
    ~Restore() {
      if (given.isEmpty()) qunsetenv("VELTO_SCREENSHOT_DIR");
    }
  } restore{given};
  ActionCardBar* bar = push(
      {{"title", "发送邮件给 3 位同事"},
       {"message", "主题：周报\n收件人：张三、李四、王五"},
       {"ttl_seconds", 90},
       {"actions",
        QJsonArray{cardButton("取消", "dismiss"),
                   cardButton("确认发送", "confirm",
                              {{"handle_id", "h-1"}, {"style", "primary"}, {"remember", true}})}}});
  clockNow = kCardReceived.addMSecs(60'300);  // 29.7 s left
  bar->presenter().setNow(clockNow);
  auto* countdown = bar->findChild<QLabel*>(QStringLiteral("countdown"));
  ASSERT_NE(countdown, nullptr);
  EXPECT_EQ(countdown->text(), QStringLiteral("29s"));
  bar->presenter().setCollapsed(true);
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("stripText"))->text(),
            QStringLiteral("发送邮件给 3 位同事"));
  bar->presenter().setCollapsed(false);
  clockNow = kCardReceived.addSecs(20);
  bar->presenter().setNow(clockNow);

  const QJsonObject options{
      {"title", "你想怎么处理这 12 封邮件？"},
      {"layout", "options"},
      {"actions",
       QJsonArray{cardButton("全部标为已读", "reply", {{"value", "a"}, {"style", "primary"}}),
                  cardButton("只留下需要回复的", "reply", {{"value", "b"}}),
                  cardButton("先不处理", "dismiss")}}};
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const QString name = mode == ThemeMode::dark ? "dark" : "light";
    ThemeManager::shared().setThemeMode(mode);
    for (const auto& [kind, json] : {std::pair{QStringLiteral("standard"), QJsonObject()},
                                     std::pair{QStringLiteral("options"), options}}) {
      ActionCardBar* shown = kind == QLatin1String("standard") ? host->bar() : push(json);
      ASSERT_NE(shown, nullptr);
      QWidget frame;
      frame.setAutoFillBackground(true);
      QPalette palette = frame.palette();
      palette.setColor(QPalette::Window, ThemeManager::shared().panelBackground());
      frame.setPalette(palette);
      host->setParent(&frame);
      host->setGeometry(0, 10, 480, host->sizeHint().height() + 20);
      frame.resize(480, host->height() + 20);
      frame.show();
      QApplication::processEvents();
      // No focus ring on the first header button in the picture.
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      QImage image(frame.size() * 2, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(2);
      image.fill(Qt::transparent);
      frame.render(&image);
      ASSERT_TRUE(QDir().mkpath(cardGalleryFolder()));
      // Not an assertion: leaving here would leave the host to the frame, which deletes it.
      EXPECT_TRUE(image.save(cardGalleryFolder() + "/action-card-" + kind + "-" + name + ".png"));
      EXPECT_TRUE(saveScreenshot(image, "action-card-bar-" + kind + "-" + name + ".png"));
      host->setParent(nullptr);
      EXPECT_TRUE(QFile::exists(shots + "/action-card-bar-" + kind + "-" + name + ".png"));
    }
    push({{"title", "发送邮件给 3 位同事"},
          {"message", "主题：周报\n收件人：张三、李四、王五"},
          {"ttl_seconds", 90},
          {"actions",
           QJsonArray{
               cardButton("取消", "dismiss"),
               cardButton("确认发送", "confirm",
                          {{"handle_id", "h-1"}, {"style", "primary"}, {"remember", true}})}}});
  }
}

TEST_F(ActionCardBarTest, TheClockAndTheThemeUpdateTheSameWidgetsWithTheThemesColours) {
  ActionCardBar* bar =
      push({{"title", "发送邮件"},
            {"ttl_seconds", 90},
            {"repropose", true},
            {"actions", QJsonArray{cardButton("取消", "dismiss"),
                                   cardButton("确认", "confirm", {{"handle_id", "h-1"}})}}});
  ASSERT_NE(bar, nullptr);
  QWidget* face = bar->findChild<QWidget*>(QStringLiteral("cardFace"));
  ASSERT_NE(face, nullptr);
  auto* countdown = face->findChild<QLabel*>(QStringLiteral("countdown"));
  auto* title = face->findChild<QLabel*>(QStringLiteral("title"));
  auto* expiredText = face->findChild<QLabel*>(QStringLiteral("expiredText"));
  auto* strip = bar->findChild<QWidget*>(QStringLiteral("collapsedStrip"));
  const QList<QWidget*> widgets = bar->findChildren<QWidget*>();
  // The plain buttons of the card are the kit's.
  EXPECT_EQ(bar->findChildren<KitButton*>(QStringLiteral("actionButton")).size(), 2);
  const auto colour = [](QLabel* label) { return label->palette().color(QPalette::WindowText); };

  enum class Shows { calm, urgent, expired };
  const struct {
    qint64 afterMs;
    bool collapsed;
    Shows shows;
    QString countdownText;
  } steps[] = {{29'000, false, Shows::calm, "61s"},
               {61'000, false, Shows::urgent, "29s"},
               {70'000, true, Shows::urgent, "20s"},
               {95'000, false, Shows::expired, ""}};
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeManager::shared().setThemeMode(mode);
    const bool dark = mode == ThemeMode::dark;
    const Theme& theme = dark ? Theme::dark() : Theme::light();
    const SemanticColors& semantic = SemanticColors::forDarkMode(dark);
    const SystemColors& system = SystemColors::forDarkMode(dark);
    for (const auto& step : steps) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 ms")
                       .arg(dark ? "dark" : "light")
                       .arg(step.afterMs)
                       .toStdString());
      clockNow = kCardReceived.addMSecs(step.afterMs);
      bar->presenter().tick();
      bar->presenter().setCollapsed(step.collapsed);
      EXPECT_EQ(face->isVisibleTo(bar), !step.collapsed);
      EXPECT_EQ(strip->isVisibleTo(bar), step.collapsed);
      EXPECT_EQ(colour(title), theme.text);
      const bool expired = step.shows == Shows::expired;
      EXPECT_EQ(countdown->isVisibleTo(face), !expired);
      EXPECT_EQ(expiredText->isVisibleTo(face), expired);
      if (expired) {
        EXPECT_EQ(colour(expiredText), semantic.textSecondary);
      } else {
        EXPECT_EQ(countdown->text(), step.countdownText);
        EXPECT_EQ(colour(countdown),
                  step.shows == Shows::urgent ? system.orange : semantic.textSecondary);
      }
    }
  }
  // Ticks, folds, expiry and theme switches changed the widgets, never replaced them.
  EXPECT_EQ(bar->findChildren<QWidget*>(), widgets);
}

}  // namespace
