#include "chat/engine/ChatTurnTestBed.h"

#include "chat/ui/ActionCardBarPresenter.h"

#include <QSignalSpy>

namespace {

using Presenter = ActionCardBarPresenter;
const QDateTime kPresenterReceived(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);

QJsonObject presenterButton(const QString& label, const QString& kind,
                            const QJsonObject& more = {}) {
  QJsonObject json = more;
  json.insert("label", label);
  json.insert("kind", kind);
  return json;
}

class ActionCardBarPresenterTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    showSession(shownSession, {});
    clock.setMSecs(kPresenterReceived.toMSecsSinceEpoch());
  }

  // A presenter of the card `json` on the test's clock, `afterMs` after the card arrived.
  std::unique_ptr<Presenter> present(const QJsonObject& json, qint64 afterMs = 0) {
    const std::optional<ActionCardData> card = ActionCardData::parse(json, kPresenterReceived);
    EXPECT_TRUE(card.has_value());
    clock.setMSecs(kPresenterReceived.toMSecsSinceEpoch() + afterMs);
    return std::make_unique<Presenter>(
        Presenter::Environment{.engine = *engine,
                               .openURL = [this](const QUrl& url) { opened.append(url); },
                               .showWarning = {},
                               .now =
                                   [this] {
                                     return QDateTime::fromMSecsSinceEpoch(
                                         clock.nowMSecsSinceEpoch(), Qt::UTC);
                                   }},
        *card, [this] { ++dismissals; });
  }

  QList<QUrl> opened;
  int dismissals = 0;
};

TEST_F(ActionCardBarPresenterTest, WhatACardShowsFollowsItsTimeLayoutAndFold) {
  const QJsonArray confirm{
      presenterButton("确认", "confirm", {{"handle_id", "h-1"}, {"remember", true}})};
  struct Case {
    const char* name;
    QJsonObject card;
    qint64 afterMs;
    bool collapsed;
    Presenter::Face face;
    std::optional<qint64> countdown;
    bool urgent;
    bool expired;
    bool remember;
    QString expiredText;
    QString stripText;
  };
  const QString expiredPlain = QStringLiteral("确认已过期，请重新发起该操作");
  const QString expiredShort = QStringLiteral("确认已过期");
  const QList<Case> cases = {
      {"no time to live",
       {{"title", "T"}, {"actions", confirm}},
       999'000,
       false,
       Presenter::Face::standard,
       std::nullopt,
       false,
       false,
       true,
       expiredPlain,
       "T"},
      {"zero time to live",
       {{"ttl_seconds", 0}, {"actions", confirm}},
       5'000,
       false,
       Presenter::Face::standard,
       std::nullopt,
       false,
       false,
       true,
       expiredPlain,
       "待处理"},
      {"31 s left",
       {{"ttl_seconds", 90}, {"actions", confirm}},
       59'000,
       false,
       Presenter::Face::standard,
       31,
       false,
       false,
       true,
       expiredPlain,
       "待处理"},
      {"30.7 s left",
       {{"ttl_seconds", 90}, {"actions", confirm}},
       59'300,
       false,
       Presenter::Face::standard,
       30,
       true,
       false,
       true,
       expiredPlain,
       "待处理"},
      {"29.2 s left, folded",
       {{"title", "T"}, {"ttl_seconds", 90}, {"actions", confirm}},
       60'800,
       true,
       Presenter::Face::strip,
       29,
       true,
       false,
       true,
       expiredPlain,
       "T"},
      {"half a second left",
       {{"ttl_seconds", 30}, {"actions", confirm}},
       29'500,
       false,
       Presenter::Face::standard,
       std::nullopt,
       false,
       true,
       false,
       expiredPlain,
       expiredShort},
      {"expired, proposable",
       {{"ttl_seconds", 30}, {"repropose", true}, {"actions", confirm}},
       40'000,
       false,
       Presenter::Face::standard,
       std::nullopt,
       false,
       true,
       false,
       expiredShort,
       expiredShort},
      {"expired and folded",
       {{"title", "T"}, {"ttl_seconds", 30}, {"actions", confirm}},
       40'000,
       true,
       Presenter::Face::strip,
       std::nullopt,
       false,
       true,
       false,
       expiredPlain,
       expiredShort},
      {"options",
       {{"layout", "options"}, {"actions", confirm}},
       0,
       false,
       Presenter::Face::options,
       std::nullopt,
       false,
       false,
       true,
       expiredPlain,
       "待处理"},
      {"Options in another case",
       {{"layout", "Options"}, {"actions", confirm}},
       0,
       false,
       Presenter::Face::standard,
       std::nullopt,
       false,
       false,
       true,
       expiredPlain,
       "待处理"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Presenter> presenter = present(c.card, c.afterMs);
    presenter->setCollapsed(c.collapsed);
    EXPECT_EQ(presenter->face(), c.face);
    EXPECT_EQ(presenter->countdown(), c.countdown);
    EXPECT_EQ(presenter->isCountdownUrgent(), c.urgent);
    EXPECT_EQ(presenter->isExpired(), c.expired);
    EXPECT_EQ(presenter->offersRemember(), c.remember);
    EXPECT_EQ(presenter->expiredText(), c.expiredText);
    EXPECT_EQ(presenter->stripText(), c.stripText);
  }
}

TEST_F(ActionCardBarPresenterTest, ButtonsChangeStateAsTheyAreUsed) {
  const QJsonArray actions{
      presenterButton("看看", "open_url",
                      {{"url", "https://docs.example/a"}, {"style", "primary"}}),
      presenterButton("打开", "open_file"),
      presenterButton("云电脑", "enable_cloud_pc", {{"value", "开"}}),
      presenterButton("好的", "reply", {{"value", "好"}})};
  for (const QString& layout : {QStringLiteral("bar"), QStringLiteral("options")}) {
    SCOPED_TRACE(layout.toStdString());
    const std::unique_ptr<Presenter> presenter =
        present({{"layout", layout}, {"actions", actions}});
    QSignalSpy changed(presenter.get(), &Presenter::changed);
    const auto ids = [&] {
      QStringList list;
      for (const Presenter::ButtonState& b : presenter->buttons()) list.append(b.id);
      return list;
    }();
    using S = Presenter::ButtonState;
    EXPECT_EQ(presenter->buttons(),
              (QList<S>{{ids[0], "arrow.up.forward.app.fill", "看看", true, false, true},
                        {ids[1], "questionmark.circle", "打开", false, false, false},
                        {ids[2], "questionmark.circle", "云电脑", false, false, true},
                        {ids[3], "arrowshape.turn.up.left.fill", "好的", false, false, true}}));

    presenter->perform(presenter->card().actions[0]);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    // An opened link reads "已打开" on its button; an option row keeps its label.
    const QString openedLabel = layout == QLatin1String("options") ? "看看" : "已打开";
    EXPECT_EQ(presenter->buttons()[0],
              (S{ids[0], "checkmark.circle.fill", openedLabel, true, true, false}));

    // While the session's turn runs, the buttons that send one wait.
    sendStream(shownSession, QStringLiteral("running"));
    EXPECT_GE(changed.size(), 2);
    EXPECT_FALSE(presenter->buttons()[2].enabled);
    EXPECT_FALSE(presenter->buttons()[3].enabled);
    engine->stop();
    EXPECT_TRUE(presenter->buttons()[3].enabled);
    EXPECT_EQ(dismissals, 0);
    opened.clear();
  }
}

TEST_F(ActionCardBarPresenterTest, TheClockSaysChangedOnlyWhenTheShownSecondsChange) {
  const std::unique_ptr<Presenter> presenter =
      present({{"ttl_seconds", 32},
               {"actions", QJsonArray{presenterButton("确认", "confirm", {{"handle_id", "h"}})}}});
  QSignalSpy changed(presenter.get(), &Presenter::changed);
  const struct {
    qint64 advanceMs;
    qsizetype changes;
    std::optional<qint64> countdown;
  } steps[] = {{300, 1, 31}, {500, 1, 31}, {400, 2, 30}, {29'000, 3, 1}, {1'000, 4, std::nullopt}};
  for (const auto& step : steps) {
    clock.advanceMSecs(step.advanceMs);
    presenter->tick();
    EXPECT_EQ(changed.size(), step.changes);
    EXPECT_EQ(presenter->countdown(), step.countdown);
  }
  EXPECT_TRUE(presenter->isExpired());

  // A card without a time to live stays as it is while the clock runs.
  const std::unique_ptr<Presenter> timeless =
      present({{"actions", QJsonArray{presenterButton("好", "dismiss")}}});
  QSignalSpy quiet(timeless.get(), &Presenter::changed);
  clock.advanceMSecs(5'000);
  timeless->tick();
  EXPECT_TRUE(quiet.isEmpty());
}

}  // namespace
