// The task board and the mascot as the app wires them: the state's opening of the board loads it
// and the tenant reset empties it; an engine push refreshes the persona badge and reloads the
// board; the floating window the shell hands over gets the mascot's view, which the switch
// starts and stops and which widens for the app's toast.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/FloatingWindow.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskBoardPush.h"
#include "features/taskboard/FloatingBallView.h"
#include "features/taskboard/FloatingWindowView.h"
#include "features/taskboard/PelkoTasksService.h"
#include "state/AppState.h"
#include "state/BubbleColor.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>

namespace {

QJsonObject boardEnvelope(const QString& title) {
  const QJsonObject card{{"taskId", "pt-1"},
                         {"source", "chat"},
                         {"status", "todo"},
                         {"column", "todo"},
                         {"title", title}};
  return QJsonObject{
      {"code", 0},
      {"data",
       QJsonObject{
           {"summary", QJsonObject{{"todo", 1}, {"running", 0}, {"doneToday", 0}, {"routines", 0}}},
           {"columns",
            QJsonObject{{"todo", QJsonArray{card}},
                        {"next", QJsonArray{}},
                        {"running", QJsonArray{}},
                        {"done", QJsonObject{{"today", QJsonArray{}}, {"earlier", QJsonArray{}}}}}},
           {"routines", QJsonArray{}}}}};
}

class TaskBoardWiringTest : public AppServicesTestBed {
 protected:
  qsizetype requestsTo(const QString& path) const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) ++count;
    return count;
  }
};

TEST_F(TaskBoardWiringTest, OpeningTheBoardLoadsItPushesReloadItAndATenantResetEmptiesIt) {
  fake.on("GET", "/client/tasks", FakeReply::json(boardEnvelope("整理本周门店销售周报")));
  fake.on("GET", "/client/persona/delegate/board/badge",
          FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"total", 3}}}}));
  AppServices& app = wiredServices();
  PelkoTasksService& board = app.features().taskBoard();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::PelkoTasksService), &board);

  app.state().openPelkoTasks();
  ASSERT_TRUE(waitUntil([&] { return board.board().has_value(); }));
  EXPECT_EQ(board.board()->columns.todo.first().title, "整理本周门店销售周报");

  const qsizetype loads = requestsTo("/client/tasks");
  const qsizetype badges = requestsTo("/client/persona/delegate/board/badge");
  Q_EMIT app.chatEngine().taskBoardPushed(TaskBoardPush{.event = QStringLiteral("done"),
                                                        .source = QStringLiteral("timer"),
                                                        .taskId = QStringLiteral("pt-1"),
                                                        .title = std::nullopt,
                                                        .noticeTitle = std::nullopt,
                                                        .noticeBody = std::nullopt});
  EXPECT_EQ(board.grabToken(), 1);
  EXPECT_EQ(board.completeEvents().size(), 1);
  ASSERT_TRUE(
      waitUntil([&] { return requestsTo("/client/persona/delegate/board/badge") > badges; }));
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/client/tasks") == loads + 1; }));

  app.state().resetForTenantChange();
  EXPECT_EQ(board.board(), std::nullopt);
  EXPECT_TRUE(board.completeEvents().isEmpty());
}

TEST_F(TaskBoardWiringTest, TheFloatingWindowGetsTheMascotWhichTheSwitchStartsAndTheToastWidens) {
  AppServices& app = wiredServices();
  FloatingWindow window;
  window.setGeometry(1000, 500, 80, 80);
  ASSERT_TRUE(app.shellPorts().mascot.isBound());
  app.shellPorts().mascot->attach(&window);
  app.shellPorts().mascot->attach(&window);  // once only
  const QList<FloatingWindowView*> views = window.findChildren<FloatingWindowView*>();
  ASSERT_EQ(views.size(), 1);
  FloatingWindowView* view = views.first();
  EXPECT_FALSE(view->ball()->showsAnimation());  // the switch is off: the disc

  app.menuBar().setFloatingWindowVisible(true);
  EXPECT_TRUE(view->ball()->showsAnimation());
  window.show();
  app.shellPorts().mascot->start();
  app.state().setIsAuthenticated(true);
  app.state().showBubble(QStringLiteral("周报已经整理好，请查看"), BubbleColor::success, 0);
  EXPECT_TRUE(view->isExpanded());
  EXPECT_EQ(window.width(), FloatingWindowView::totalWidth);
  ASSERT_NE(view->bubble(), nullptr);
  app.state().setShowBubble(false);
  EXPECT_EQ(window.width(), FloatingWindowView::windowSize);
  app.shellPorts().mascot->stop();
}

}  // namespace
