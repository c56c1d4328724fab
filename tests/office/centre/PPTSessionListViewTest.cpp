// The presentation history pane against the fake service: the merged rows of local decks and
// server tasks with their state texts and date texts, reopening a row, deleting only after the
// user confirms, the close button and the empty state.
#include "office/centre/PPTSessionListView.h"

#include "CentreRig.h"
#include "office/presentation/PresentationRecords.h"
#include "support/ToolTipAt.h"
#include "ui/KitConfirmSheet.h"

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QTimeZone>

namespace {

QJsonObject taskJson(const QString& id, const QString& status, int progress, const QString& title,
                     const QDateTime& created) {
  return QJsonObject{{"task_id", id},
                     {"status", status},
                     {"progress", progress},
                     {"title", title},
                     {"page_count", 0},
                     {"session_id", PresentationRecords::uuidText(QUuid::createUuid())},
                     {"created_at", created.toUTC().toString(Qt::ISODate)}};
}

class PPTSessionListViewTest : public CentreRig {
 protected:
  PPTSessionListView* makePane() {
    return show(new PPTSessionListView({*store, *chat, *server, *features, theme()}), {240, 600});
  }
  // A local deck saved now, with its files.
  QUuid saveLocal(const QString& title, qint64 slides) {
    const QUuid id = QUuid::createUuid();
    store->save(id, title, QStringLiteral("<html>%1</html>").arg(title), slides,
                {StoredMessage{.role = "user", .text = title}}, QStringLiteral("# %1").arg(title));
    store->waitForIdle();
    return id;
  }
  // The sheet asked last; an answered one goes only with the next turn of the event loop.
  KitConfirmSheet* openSheet() const {
    const QList<KitConfirmSheet*> sheets = window->findChildren<KitConfirmSheet*>();
    return sheets.isEmpty() ? nullptr : sheets.last();
  }
  static PPTSessionRow* rowTitled(const PPTSessionListView& pane, const QString& title) {
    for (PPTSessionRow* row : pane.rows())
      if (row->titleText() == title) return row;
    return nullptr;
  }
};

TEST_F(PPTSessionListViewTest, RowsShowTheirStateDateAndSlidesAndDeleteOnlyAfterConfirming) {
  storeFlags({{"office_ppt_server_gen", true}});
  const QDateTime now = QDateTime::currentDateTime();
  fake.on(
      "GET", kTasks,
      FakeReply::json(QJsonObject{
          {"ok", true},
          {"tasks", QJsonArray{taskJson("t-1", "processing", 45, "新品发布会", now.addSecs(-60)),
                               taskJson("t-2", "failed", 0, "年度总结", now.addDays(-1)),
                               taskJson("t-3", "processing", 0, "项目汇报", now.addDays(-40))}}}));
  fake.on("DELETE", kTasks + "/t-2", FakeReply::json(QJsonObject{{"ok", true}}));
  saveLocal(QStringLiteral("季度复盘"), 12);
  PPTSessionListView* pane = makePane();
  ASSERT_TRUE(waitUntil([&] { return pane->rows().size() == 4; }));

  PPTSessionRow* local = rowTitled(*pane, "季度复盘");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->statusLabel(), "仅本机");
  EXPECT_EQ(local->statusToolTip(), "只存在这台电脑上，换设备看不到");
  EXPECT_EQ(local->slideLabel(), "12页");
  // "·" and the count are parts of their own, as far apart as the line's others.
  const auto* dot = local->findChild<QLabel*>(QStringLiteral("slideDot"));
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->text(), "·");
  EXPECT_TRUE(local->offersUpload());
  EXPECT_EQ(rowTitled(*pane, "新品发布会")->statusLabel(), "生成中 45%");
  EXPECT_EQ(rowTitled(*pane, "项目汇报")->statusLabel(), "生成中");
  EXPECT_EQ(rowTitled(*pane, "年度总结")->statusLabel(), "失败");
  EXPECT_EQ(rowTitled(*pane, "年度总结")->dateLabel(), "昨天");
  EXPECT_EQ(rowTitled(*pane, "年度总结")->slideLabel(), "");
  EXPECT_FALSE(rowTitled(*pane, "年度总结")->offersUpload());
  shootBoth(*window, QStringLiteral("office-centre-history"));

  // Deleting asks first: cancel keeps the task, confirm deletes it on the service.
  rowTitled(*pane, "年度总结")->requestDelete();
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  sheet->cancel();
  QApplication::processEvents();
  EXPECT_TRUE(requestsTo("DELETE", kTasks + "/t-2").isEmpty());
  rowTitled(*pane, "年度总结")->requestDelete();
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->confirmButton()->text(), "删除");
  sheet->confirm();
  ASSERT_TRUE(waitUntil([&] { return pane->rows().size() == 3; }));
  EXPECT_EQ(requestsTo("DELETE", kTasks + "/t-2").size(), 1);

  // The local deck goes from the store only once confirmed, and the menu asks the same way.
  QMenu menu;
  rowTitled(*pane, "季度复盘")->fillMenu(menu);
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().at(0)->text(), "上传到云端");
  menu.actions().at(1)->trigger();
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(store->sessions().size(), 1);
  sheet->confirm();
  ASSERT_TRUE(waitUntil([&] { return store->sessions().isEmpty(); }));
}

TEST_F(PPTSessionListViewTest, DateTextsFollowTheCalendar) {
  const QDateTime now(QDate(2026, 3, 9), QTime(15, 30));
  const struct {
    QDateTime date;
    const char* shown;
  } cases[] = {
      {QDateTime(QDate(2026, 3, 9), QTime(8, 5)), "08:05"},
      {QDateTime(QDate(2026, 3, 8), QTime(23, 59)), "昨天"},
      {QDateTime(QDate(2026, 2, 7), QTime(9, 0)), "2月7日"},
      {QDateTime(QDate(2025, 12, 25), QTime(9, 0)), "12月25日"},
  };
  for (const auto& c : cases) EXPECT_EQ(PPTSessionRow::dateText(c.date, now), c.shown) << c.shown;
}

TEST_F(PPTSessionListViewTest, AClickReopensTheSessionAndTheHighlightAndTheCloseFollow) {
  const QUuid first = saveLocal(QStringLiteral("第一份"), 3);
  const QUuid second = saveLocal(QStringLiteral("第二份"), 0);
  chat->setShowSessionHistory(true);
  PPTSessionListView* pane = makePane();
  ASSERT_EQ(pane->rows().size(), 2);
  EXPECT_EQ(rowTitled(*pane, "第一份")->statusLabel(), "");  // no server generation: no badges
  EXPECT_FALSE(rowTitled(*pane, "第一份")->offersUpload());
  rowTitled(*pane, "第一份")->click();
  ASSERT_TRUE(waitUntil([&] { return chat->currentSessionId() == first; }));
  ASSERT_TRUE(waitUntil(
      [&] { return rowTitled(*pane, "第一份") && rowTitled(*pane, "第一份")->isActive(); }));
  EXPECT_FALSE(rowTitled(*pane, "第二份")->isActive());
  // A deck shown from elsewhere (a server task, a finished generation) moves the highlight too.
  chat->showDeckSession(second);
  ASSERT_TRUE(waitUntil(
      [&] { return rowTitled(*pane, "第二份") && rowTitled(*pane, "第二份")->isActive(); }));
  EXPECT_FALSE(rowTitled(*pane, "第一份")->isActive());
  pane->closeButton()->click();
  EXPECT_FALSE(chat->showSessionHistory());
  EXPECT_TRUE(requestsTo("GET", kTasks).isEmpty());
}

TEST_F(PPTSessionListViewTest, WithoutRowsThePaneSaysSo) {
  PPTSessionListView* pane = makePane();
  EXPECT_TRUE(pane->showsEmptyState());
  shootBoth(*pane, QStringLiteral("office-centre-history-empty"));
}

}  // namespace
