// The scheduled-tasks section over the fake service: the display order, the queue notice, the
// list as the service answers it, and the switch and delete requests with their reloads.
#include "SettingsViewKit.h"

#include "settings/native/SchedulesPrefsTab.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/ThemeMode.h"

#include <QCheckBox>
#include <QLabel>

namespace {

ScheduleItem item(qint64 id, bool active, std::optional<QString> next) {
  ScheduleItem made;
  made.id = id;
  made.isActive = active;
  made.nextRunTime = std::move(next);
  return made;
}

TEST(SettingsSchedulesOrder, ActiveFirstThenByNextRunTextWithTiesInServiceOrder) {
  const struct {
    const char* what;
    QList<ScheduleItem> items;
    QList<qint64> order;
  } cases[] = {
      {"inactive after active",
       {item(1, false, "2026-01-01T08:00:00"), item(2, true, "2026-12-01T08:00:00")},
       {2, 1}},
      {"by next run text", {item(1, true, "2026-12-02T08:00"), item(2, true, "2026-12-01T09:00")},
       {2, 1}},
      {"no next run leads its group",
       {item(1, true, "2026-12-01T08:00"), item(2, false, std::nullopt),
        item(3, true, std::nullopt)},
       {3, 1, 2}},
      {"ties keep the service's order",
       {item(5, true, "2026-12-01"), item(4, true, "2026-12-01"), item(6, true, "2026-12-01")},
       {5, 4, 6}},
  };
  for (const auto& c : cases) {
    QList<qint64> ids;
    for (const ScheduleItem& sorted : SchedulesPrefsTab::displayOrder(c.items)) ids << sorted.id;
    EXPECT_EQ(ids, c.order) << c.what;
  }
}

TEST(SettingsSchedulesNotice, TheQueueNoticeFollowsTheRunnerAndTheQueuedCount) {
  using Notice = SchedulesPrefsTab::Notice;
  const struct {
    bool running;
    qint64 queued;
    std::optional<QString> text;
  } cases[] = {
      {true, 0, std::nullopt},
      {true, -1, std::nullopt},
      {true, 3, QStringLiteral("有 3 个任务正在排队，将在下次心跳时执行")},
      {false, 0, QStringLiteral("本地服务未运行，客户端任务将排队等待")},
      {false, 5, QStringLiteral("本地服务未运行，客户端任务将排队等待")},
  };
  for (const auto& c : cases) {
    const std::optional<Notice> notice = SchedulesPrefsTab::queueNotice(c.running, c.queued);
    EXPECT_EQ(notice ? std::optional<QString>(notice->text) : std::nullopt, c.text)
        << c.running << c.queued;
  }
}

class SettingsSchedulesTabTest : public SettingsTestBed {
 protected:
  void TearDown() override {
    tab.reset();
    SettingsTestBed::TearDown();
  }

  void serve(const QJsonArray& list, int queued) {
    fake.onAction(QStringLiteral("reminders_list"), FakeReply::envelope(list));
    QJsonArray pending;
    for (int index = 0; index < queued; ++index) pending.append(QJsonObject{{"id", index}});
    fake.on("GET", "/api/native/pending_tasks", FakeReply::json(pending));
  }

  SchedulesPrefsTab& showTab() {
    tab = std::make_unique<SchedulesPrefsTab>(SchedulesPrefsTab::Environment{
        .api = *client,
        .config = *config,
        .theme = ThemeManager::shared(),
        .runnerRunning = [this] { return runnerRunning; },
    });
    tab->resize(640, 440);
    tab->show();
    return *tab;
  }

  bool settled() const {
    return !tab->isLoading() &&
           fake.requestsFor(QStringLiteral("reminders_list")).size() == listCalls;
  }

  QStringList visibleTexts() const {
    QApplication::processEvents();
    QStringList texts;
    for (QLabel* label : tab->findChildren<QLabel*>())
      if (label->isVisibleTo(tab.get()) && !label->text().isEmpty()) texts << label->text();
    return texts;
  }

  std::unique_ptr<SchedulesPrefsTab> tab;
  bool runnerRunning = true;
  qsizetype listCalls = 1;
};

const QJsonArray kSchedules{
    QJsonObject{{"id", 42},
                {"job_id", "j-42"},
                {"description", "每周一上午整理上周销售数据并生成周报"},
                {"task_type", "ai_task"},
                {"trigger_type", "cron"},
                {"trigger_config", QJsonObject{{"day_of_week", "mon"}, {"hour", 9}, {"minute", 0}}},
                {"next_run_time", "2026-12-21T09:00:00+08:00"},
                {"execution_count", 12},
                {"last_status", "success"},
                {"execution_target", "client_any"},
                {"miss_policy", "run_late"}},
    QJsonObject{{"id", 7},
                {"job_id", "j-7"},
                {"description", "提醒我给客户回电话"},
                {"trigger_type", "date"},
                {"next_run_time", "2026-12-18T15:30:00+08:00"},
                {"execution_count", 0},
                {"execution_target", "server"}},
    QJsonObject{{"id", 9},
                {"job_id", "j-9"},
                {"description", "每天检查邮箱里的发票"},
                {"task_type", "ai_task"},
                {"trigger_type", "interval"},
                {"trigger_config", QJsonObject{{"hours", 24}}},
                {"is_active", false},
                {"execution_count", 1},
                {"last_status", "failed"},
                {"execution_target", "client_specific"}},
};

TEST_F(SettingsSchedulesTabTest, TheListShowsClientThenCloudWithTheNoticeAndAnEmptyState) {
  serve({}, 0);
  showTab();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_TRUE(visibleTexts().contains(QStringLiteral("暂无定时任务")));
  EXPECT_FALSE(visibleTexts().join('|').contains(QStringLiteral("共 ")));

  serve(kSchedules, 3);
  tab->load();
  ++listCalls;
  EXPECT_TRUE(tab->isLoading());
  ASSERT_TRUE(waitUntil([&] { return settled() && tab->queuedCount() == 3; }));
  QList<qint64> ids;
  for (const ScheduleItem& shown : tab->items()) ids << shown.id;
  EXPECT_EQ(ids, (QList<qint64>{7, 42, 9}));
  tab->load();  // a reload keeps the list on screen while it runs
  ++listCalls;
  QStringList texts = visibleTexts();
  EXPECT_TRUE(texts.contains(QStringLiteral("共 3 条")));
  EXPECT_TRUE(texts.contains(QStringLiteral("客户端执行（2）")));
  EXPECT_TRUE(texts.contains(QStringLiteral("云端执行（1）")));
  EXPECT_TRUE(texts.contains(QStringLiteral("有 3 个任务正在排队，将在下次心跳时执行")));
  EXPECT_TRUE(texts.contains(QStringLiteral("已执行 12 次")));
  EXPECT_TRUE(texts.contains(QStringLiteral("离线延后执行")));
  EXPECT_TRUE(texts.contains(QStringLiteral("离线跳过")));
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  for (bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    SettingsViewKit::shoot(*tab, dark ? QStringLiteral("settings-schedules-dark")
                                      : QStringLiteral("settings-schedules-light"));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  ThemeManager::shared().updateTheme();

  // Only cloud schedules: no client section, so no notice, whatever is queued.
  serve(QJsonArray{kSchedules.at(1)}, 4);
  tab->load();
  ++listCalls;
  ASSERT_TRUE(waitUntil([&] { return settled() && tab->queuedCount() == 4; }));
  texts = visibleTexts();
  EXPECT_FALSE(texts.contains(QStringLiteral("客户端执行（2）")));
  EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("queueNotice")), nullptr);
}

TEST_F(SettingsSchedulesTabTest, SwitchAndDeleteSendTheLoadedStateAndReloadOnlyOnSuccess) {
  serve(kSchedules, 0);
  showTab();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  auto* line = tab->findChild<QWidget*>(QStringLiteral("schedule-42"));
  ASSERT_NE(line, nullptr);
  auto* toggle = line->findChild<QCheckBox*>(QStringLiteral("toggle"));

  fake.onAction(QStringLiteral("reminder_toggle"), FakeReply::failure(1, QStringLiteral("任务不存在")));
  const FinishedReplies toggled(client->postSession(), QStringLiteral("reminder_toggle"));
  toggle->click();
  EXPECT_TRUE(toggle->isChecked());  // the switch shows the loaded state until a reload
  ASSERT_TRUE(waitUntil([&] { return toggled.count() == 1; }));
  EXPECT_FALSE(tab->isLoading());  // a reload would have begun as the answer came
  EXPECT_EQ(fake.requestsFor(QStringLiteral("reminders_list")).size(), 1);

  fake.onAction(QStringLiteral("reminder_toggle"), FakeReply::envelope(QJsonObject{}));
  // The wait ran the tab's events, which may have drawn the list anew: the switch is found again.
  line = tab->findChild<QWidget*>(QStringLiteral("schedule-42"));
  ASSERT_NE(line, nullptr);
  toggle = line->findChild<QCheckBox*>(QStringLiteral("toggle"));
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  ++listCalls;
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  const auto toggles = fake.requestsFor(QStringLiteral("reminder_toggle"));
  ASSERT_EQ(toggles.size(), 2);
  EXPECT_EQ(toggles.at(1).json(), (QJsonObject{{"reminder_id", 42}, {"is_active", false}}));

  // Cancelling the question sends nothing; confirming sends the delete at once.
  tab->requestDelete(9);
  auto* sheet = tab->window()->findChild<KitConfirmSheet*>();
  ASSERT_NE(sheet, nullptr);
  sheet->cancel();
  EXPECT_EQ(tab->deleteConfirmId(), std::nullopt);
  fake.onAction(QStringLiteral("reminder_delete"), FakeReply::envelope(QJsonObject{}));
  tab->requestDelete(9);
  EXPECT_EQ(tab->deleteConfirmId(), 9);
  // The cancelled sheet may still wait for its deletion; the newest one asks now.
  tab->window()->findChildren<KitConfirmSheet*>().last()->confirm();
  EXPECT_EQ(tab->deleteConfirmId(), std::nullopt);
  ++listCalls;
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  const auto deletes = fake.requestsFor(QStringLiteral("reminder_delete"));
  ASSERT_EQ(deletes.size(), 1);
  EXPECT_EQ(deletes.at(0).json(), (QJsonObject{{"reminder_id", 9}}));

  // A reply that lands after a sign-out is not shown to the next account.
  serve(QJsonArray{}, 0);
  LogCapture dropped(QStringLiteral("Prefs"));
  tab->load();
  config->setUserUnionId(QStringLiteral("union-2"));
  ++listCalls;
  ASSERT_TRUE(waitUntil(
      [&] { return fake.requestsFor(QStringLiteral("reminders_list")).size() == listCalls; }));
  ASSERT_TRUE(waitUntil([&] {
    return dropped.messages().contains(QStringLiteral("定时任务列表属于已切换的账号，已丢弃"));
  }));
  EXPECT_EQ(tab->items().size(), 3);
}

}  // namespace
