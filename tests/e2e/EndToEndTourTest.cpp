// One pass through every centre of the running program against the demo service, in the light
// theme and then the dark one: each sidebar entry, each office tool, each command of the app
// menu and each settings section opens its view, says nothing about being unavailable, shows no
// error and no class name, and leaves a screenshot in the run's folder. The service's own pages are
// the demo's stand-ins, which must show the app's answer to their sign-in request over the bridge,
// and a button pressed inside each must get the app's answer too.
#include "EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

struct Centre {
  QString click;  // the entry's accessible name
  QString view;   // the object name of the view it shows
  QString shot;
  QString bridgeTag = {};  // the log tag of the site whose stand-in page must get an answer
  QString page = {};       // that stand-in's title
  // On a stand-in page: the message of the button pressed there and what the app answers it
  // with.
  QString press = QStringLiteral("auth.request");
  QString answer = QStringLiteral("auth.grant");
};

const QList<Centre>& sidebarCentres() {
  static const QList<Centre> centres{
      {"办公", "OfficeCenterView", "office"},
      {"设计", "DesignWebView", "design", "DesignWeb", "设计平台"},
      {"场景馆", "SceneHallView", "scene-hall"},
      {"我的项目", "ProjectsCenterView", "projects"},
      {"我的专家", "ExpertsCenterView", "experts"},
      {"纸样", "PatternCenterView", "pattern"},
      {"知识库", "KnowledgeCenterView", "knowledge"},
      {"资料库", "EmbeddedSiteView", "asset-library", "VeltoWeb", "资料库"},
      {"我的分身", "EmbeddedSiteView", "persona", "ProjectsWeb", "我的分身",
       "persona.localFolder.status", "persona.localFolder.changed"},
      {"数据", "DataAnalysisCenterView", "data"},
  };
  return centres;
}

const QList<Centre>& officeTools() {
  static const QList<Centre> tools{
      {"PPT 生成", "PPTChatView", "office-ppt"},
      {"出差规划", "TravelChatView", "office-travel"},
      {"蓝图生成", "BlueprintPageView", "office-blueprint"},
      {"自动报销", "expensePane", "office-expense"},
  };
  return tools;
}

const QList<Centre>& settingsSections() {
  static const QList<Centre> sections{
      {"通用", "section-通用", "settings-general"},
      {"AI 工具接入", "section-AI 工具接入", "settings-cli-keys"},
      {"诊断", "section-诊断", "settings-diagnostics"},
      {"关于", "section-关于", "settings-about"},
  };
  return sections;
}

// The tour's shots by name, in a folder of its own, made by whichever case shoots first: the
// cases run in shares, in any order.
QString shotFolder() {
  const QString folder = screenshotFolder("tour-screenshots");
  QDir().mkpath(folder);
  return folder;
}

::testing::AssertionResult shootDisplay(DemoAppProcess& app, const QString& shot,
                                        const QString& name = {}) {
  return grabDisplay(app, shotFolder() + "/" + shot + ".png", name);
}

bool shootPage(DemoAppProcess& app, const QString& shot) {
  return grabDrawnPage(app, shotFolder() + "/" + shot + ".png");
}

// How often the program's log says the site's page took an answer of that type.
qsizetype answersTaken(DemoAppProcess& app, const QString& tag, const QString& type) {
  const QByteArray line = "\"tag\":\"" + tag.toUtf8() + "\",\"message\":\"" +
                          QStringLiteral("桥推 %1 已送达").arg(type).toUtf8();
  qsizetype taken = 0;
  for (const QFileInfo& log :
       QDir(app.home() + "/state").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(log.filePath() + "/viewer.log");
    if (file.open(QIODevice::ReadOnly)) taken += file.readAll().count(line);
  }
  return taken;
}

// Whether the program's log says the site's page took the answer to its sign-in request; the
// stand-in page shows every answer it takes.
bool pageGotSignIn(DemoAppProcess& app, const QString& tag) {
  return QTest::qWaitFor([&] { return answersTaken(app, tag, "auth.grant") > 0; }, 20'000);
}

// What a script run in the page of the view gives back.
QJsonValue inPage(DemoAppProcess& app, const QString& view, const QString& script) {
  return app.ask({{"command", "evaluate"}, {"name", view}, {"script", script}}).value("result");
}

// The stand-in's button for the centre's message is pressed inside the page: the app answers
// over the bridge and the page lists the answer.
void pressInPage(DemoAppProcess& app, const Centre& centre, const std::string& where) {
  const qsizetype before = answersTaken(app, centre.bridgeTag, centre.answer);
  const QString listed = QStringLiteral(
                             "(function(){var log=document.getElementById('answers');"
                             "return log?log.textContent.split('客户端回答 %1').length:-1;})()")
                             .arg(centre.answer);
  // The page lists what it was answered; its buttons are there once it has loaded, in place of
  // the page the view showed before.
  const QString press =
      QStringLiteral(
          "(function(){var log=document.getElementById('answers');"
          "if(document.title!=='%3'||document.readyState!=='complete')return -1;"
          "var found=Array.prototype.find.call("
          "document.querySelectorAll('#buttons button'),"
          "function(button){return button.title==='%1';});"
          "if(!log||!found)return -1;var shown=log.textContent.split('客户端回答 %2')"
          ".length;found.click();return shown;})()")
          .arg(centre.press, centre.answer, centre.page);
  double shownBefore = -1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (shownBefore = inPage(app, centre.view, press).toDouble(-1)) >= 0; }, 10'000))
      << where << " has no button for " << centre.press.toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return answersTaken(app, centre.bridgeTag, centre.answer) > before; }, 10'000))
      << where << ": the app did not answer " << centre.press.toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return inPage(app, centre.view, listed).toDouble() > shownBefore; }, 10'000))
      << where << ": the page does not list " << centre.answer.toStdString();
}

// Whether a CSS colour "rgb(r, g, b)" is a dark one.
bool isDark(const QString& colour) {
  static const QRegularExpression rgb(QStringLiteral("rgba?\\((\\d+), (\\d+), (\\d+)"));
  const QRegularExpressionMatch match = rgb.match(colour);
  if (!match.hasMatch()) return false;
  return match.captured(1).toInt() + match.captured(2).toInt() + match.captured(3).toInt() <
         3 * 128;
}

// What a view must never show: a notice that it is not there, an error, or one of the
// program's own class names leaking into the interface.
void expectOpened(DemoAppProcess& app, const Centre& centre, const QString& theme) {
  const std::string where = (centre.click + " (" + theme + ")").toStdString();
  const QJsonObject notice = app.ask({{"command", "find"}, {"name", "unavailable-notice"}});
  EXPECT_FALSE(notice.value("visible").toBool()) << where << " shows an unavailable notice";
  if (!centre.bridgeTag.isEmpty())
    EXPECT_TRUE(pageGotSignIn(app, centre.bridgeTag)) << where << " got no answer over the bridge";
  const QString text = app.text(centre.view);
  static const QRegularExpression failed(QStringLiteral("出错了|加载失败|没能打开|请求失败"));
  static const QRegularExpression className(
      QStringLiteral("\\b[A-Z][A-Za-z]+(View|Split|Panel|Placeholder)\\b"));
  EXPECT_FALSE(failed.match(text).hasMatch()) << where << " shows an error: " << text.toStdString();
  EXPECT_FALSE(className.match(text).hasMatch())
      << where << " shows a class name: " << text.toStdString();
  if (centre.bridgeTag.isEmpty()) {
    // A new office tool fades in and panes glide: the shot is of the view as it settles.
    EXPECT_TRUE(app.waitSettled(centre.view, 5s)) << where << " never stopped fading or gliding";
    EXPECT_TRUE(shootDisplay(app, theme + "-" + centre.shot, "MainWindowView")) << where;
    return;
  }
  EXPECT_TRUE(shootPage(app, theme + "-" + centre.shot)) << where << " never drew its page";
  pressInPage(app, centre, where);
  // The stand-in takes the app's theme at load: its page is dark in the dark pass only.
  const QString background =
      inPage(app, centre.view, "getComputedStyle(document.body).backgroundColor").toString();
  EXPECT_EQ(isDark(background), theme == QLatin1String("dark"))
      << where << " draws its page in " << background.toStdString();
  // The page with the answer listed, once the engine has drawn it.
  const QImage before(shotFolder() + "/" + theme + "-" + centre.shot + ".png");
  const QString answered = theme + "-" + centre.shot + "-answered";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return shootDisplay(app, answered, "MainWindowView") &&
               QImage(shotFolder() + "/" + answered + ".png") != before;
      },
      10'000))
      << where << " never drew the answer";
}

// Each centre, tool, page and section of these lists is one the demo team has (its features
// and its patterns included): one that is not listed is a failure, as one that does not open is.
bool listed(DemoAppProcess& app, const QString& name) {
  if (app.ask({{"command", "find"}, {"name", name}}).value("found").toBool()) return true;
  ADD_FAILURE() << "not listed for the demo team: " << name.toStdString();
  return false;
}

// The centre's own account of its first load once it settles ("loaded" or "failed"), or the
// state it stayed in for ten seconds; empty when it keeps none.
QString settledLoadState(DemoAppProcess& app, const Centre& centre) {
  QString state;
  // Settled or not, the state last read is the answer.
  static_cast<void>(QTest::qWaitFor(
      [&] {
        state = app.ask({{"command", "find"}, {"name", centre.view}}).value("loadState").toString();
        return state == QLatin1String("loaded") || state == QLatin1String("failed");
      },
      10'000));
  return state;
}

// What keeps a centre from counting as open with its content loaded: not listed, not shown, or a
// load state other than "loaded" (whatever words its page uses); empty when nothing does.
QString problemOpening(DemoAppProcess& app, const Centre& centre) {
  if (!app.ask({{"command", "find"}, {"name", centre.click}}).value("found").toBool())
    return QStringLiteral("is not listed for the demo team");
  if (!app.click(centre.click)) return QStringLiteral("cannot be clicked");
  if (!app.waitShown(centre.view, 20s)) return QStringLiteral("did not show ") + centre.view;
  const QString state = settledLoadState(app, centre);
  if (state == QLatin1String("loaded")) return {};
  return QStringLiteral("is not loaded: ") +
         (state.isEmpty() ? QStringLiteral("it reports no load state") : state);
}

void visit(DemoAppProcess& app, const Centre& centre, const QString& theme) {
  if (const QString problem = problemOpening(app, centre); !problem.isEmpty()) {
    ADD_FAILURE() << (centre.click + " (" + theme + ") " + problem).toStdString();
    return;
  }
  expectOpened(app, centre, theme);
}

// The settings, past the service's own page when it is the stand-in; in the end the theme chip
// named `themeChip` is chosen.
void tourSettings(DemoAppProcess& app, const QString& theme) {
  ASSERT_TRUE(app.click("设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 20s));
  if (app.waitShown("使用旧设置", 3s)) ASSERT_TRUE(app.click("使用旧设置"));
  ASSERT_TRUE(app.waitShown("PreferencesView", 10s));
  for (const Centre& section : settingsSections()) {
    if (!listed(app, section.click)) continue;
    ASSERT_TRUE(app.click(section.click)) << section.click.toStdString();
    ASSERT_TRUE(app.waitShown(section.view, 10s)) << section.click.toStdString();
    Centre shown = section;
    shown.view = QStringLiteral("PreferencesView");
    expectOpened(app, shown, theme);
  }
}

struct Command {
  QString text;  // as the app menu shows it
  QString view;  // what it shows in the main window; empty when it opens a window of its own
  QString shot;
  QString undo = {};  // the command that puts things back, when there is one
};

// Every command of the app menu but those that cannot run here: 停止生成 needs a reply under
// way, 打开文档窗口… asks for a file in the system's dialog, and 退出 ends the tour.
const QList<Command>& appMenuCommands() {
  static const QList<Command> commands{
      {"新建会话", "composer-editor", "menu-new-session"},
      {"搜索会话", "搜索对话", "menu-search"},
      {"设置…", "SettingsPageView", "menu-settings"},
      {"技能中心", "SkillStoreView", "menu-skill-centre"},
      {"隐藏侧栏", "", "menu-hide-sidebar", "显示侧栏"},
      {"电脑操控授权…", "", "menu-computer-use"},
      {"显示浮动窗口", "", "menu-floating-window", "隐藏浮动窗口"},
      {"打开聊天窗口", "", "menu-chat-window"},
      {"技能状态", "", "menu-skill-status"},
      {"访问密钥…", "SettingsPageView", "menu-access-keys"},
  };
  return commands;
}

QStringList shownWindows(DemoAppProcess& app) {
  QStringList windows;
  for (const QJsonValue& window : app.ask({{"command", "windows"}}).value("windows").toArray())
    windows << window["name"].toString() + "|" + window["title"].toString();
  return windows;
}

bool trigger(DemoAppProcess& app, const QString& text) {
  const QJsonObject answer = app.ask({{"command", "trigger"}, {"name", text}});
  EXPECT_TRUE(answer.value("ok").toBool())
      << text.toStdString() << ": " << answer.value("error").toString().toStdString();
  return answer.value("ok").toBool();
}

// Each command shows its view, or a window of its own (or, for the sidebar, changes the main
// window), with no notice that it is not there; then it is put back where it can be.
void tourAppMenu(DemoAppProcess& app, const QString& theme) {
  static const QRegularExpression className(QStringLiteral("^[A-Z][A-Za-z]+$"));
  for (const Command& command : appMenuCommands()) {
    const std::string where = (command.text + " (" + theme + ")").toStdString();
    const QStringList before = shownWindows(app);
    ASSERT_TRUE(trigger(app, command.text));
    if (!command.view.isEmpty()) {
      EXPECT_TRUE(app.waitShown(command.view, 20s))
          << where << " showed no " << command.view.toStdString();
    } else if (command.undo.isEmpty()) {
      QStringList opened;
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            opened.clear();
            for (const QString& window : shownWindows(app))
              if (!before.contains(window)) opened << window;
            return !opened.isEmpty();
          },
          10'000))
          << where << " opened no window";
      for (const QString& window : opened)
        EXPECT_FALSE(className.match(window.section('|', 1)).hasMatch())
            << where << " has a class name for a title: " << window.toStdString();
      EXPECT_TRUE(shootDisplay(app, theme + "-" + command.shot)) << where;
      // Closed again, so that the next pass sees it open anew.
      for (const QString& window : opened)
        app.ask({{"command", "close"},
                 {"name", window.section('|', 0, 0)},
                 {"title", window.section('|', 1)}});
    }
    const QJsonObject notice = app.ask({{"command", "find"}, {"name", "unavailable-notice"}});
    EXPECT_FALSE(notice.value("visible").toBool()) << where << " shows an unavailable notice";
    if (!command.view.isEmpty() || !command.undo.isEmpty())
      EXPECT_TRUE(shootDisplay(app, theme + "-" + command.shot)) << where;
    if (!command.undo.isEmpty()) ASSERT_TRUE(trigger(app, command.undo));
  }
  // Back on the main window with the sidebar shown.
  ASSERT_TRUE(app.waitShown("新建会话", 10s));
}

// The service's own pages inside the projects centre: the task board and a company project.
const QList<Centre>& projectPages() {
  static const QList<Centre> pages{
      {"我的待办", "EmbeddedSiteView", "projects-todos", "ProjectsWeb", "我的任务"},
      {"华东渠道拓展", "EmbeddedSiteView", "projects-company", "VeltoWeb", "公司项目"},
  };
  return pages;
}

void tour(DemoAppProcess& app, const QString& theme) {
  for (const Centre& centre : sidebarCentres()) {
    visit(app, centre, theme);
    if (centre.view == QLatin1String("ProjectsCenterView"))
      for (const Centre& page : projectPages()) visit(app, page, theme);
    if (centre.view != QLatin1String("OfficeCenterView")) continue;
    for (const Centre& tool : officeTools()) visit(app, tool, theme);
  }
  ASSERT_NO_FATAL_FAILURE(tourAppMenu(app, theme));
  ASSERT_NO_FATAL_FAILURE(tourSettings(app, theme));
}

TEST(EndToEndTour, EveryCentreOpensInBothThemes) {
  QDir(shotFolder()).removeRecursively();
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));

  ASSERT_NO_FATAL_FAILURE(tour(app, "light"));
  // The dark theme from the general section, then the same pass again.
  ASSERT_TRUE(app.click("通用"));
  ASSERT_TRUE(app.click("深色模式"));
  ASSERT_NO_FATAL_FAILURE(tour(app, "dark"));
  ASSERT_TRUE(app.click("通用"));
  ASSERT_TRUE(app.click("浅色模式"));
  // The last command of the app menu ends the program.
  // It may be gone before it answers.
  app.ask({{"command", "trigger"}, {"name", "退出"}});
  EXPECT_TRUE(app.waitForExit(20s));
}

// How often the program's log has a line holding `text`.
qsizetype logLines(DemoAppProcess& app, const QString& text) {
  qsizetype lines = 0;
  for (const QFileInfo& log :
       QDir(app.home() + "/state").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(log.filePath() + "/viewer.log");
    if (file.open(QIODevice::ReadOnly)) lines += file.readAll().count(text.toUtf8());
  }
  return lines;
}

// 资料库's "收件箱已读" marks the inbox read, and the app, told by the page, reads both lists
// again and finds nothing unread for the sidebar's badge.
TEST(EndToEndTour, TheLibrarysInboxReadLeavesNothingForTheBadge) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));
  const Centre& library = sidebarCentres().at(7);
  ASSERT_EQ(library.click, "资料库");
  ASSERT_TRUE(app.click(library.click));
  ASSERT_TRUE(app.waitShown(library.view, 20s));
  ASSERT_TRUE(pageGotSignIn(app, library.bridgeTag));
  const qsizetype before = logLines(app, "unread=0");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return inPage(app, library.view,
                      "(function(){var b=Array.prototype.find.call("
                      "document.querySelectorAll('#buttons button'),function(b){"
                      "return b.title==='docInbox.badge.changed';});if(!b)return false;"
                      "b.click();return true;})()")
            .toBool();
      },
      10'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return logLines(app, "unread=0") >= before + 2; }, 10'000))
      << "the mentions and the shared documents were not read again as read";
  app.ask({{"command", "trigger"}, {"name", "退出"}});
  EXPECT_TRUE(app.waitForExit(20s));
}

// The centres that ask the service for their content when they open, each with that first
// request; the office tools among them are reached through 办公.
struct FirstRoute {
  QString click;
  QString method;
  QString path;
  bool office = false;
};

const QList<FirstRoute>& firstRoutes() {
  static const QList<FirstRoute> routes{
      {"场景馆", "GET", "/client/scene-hall/catalog"},
      {"我的项目", "GET", "/client/goals/my-projects"},
      {"我的专家", "GET", "/api/native/experts"},
      {"纸样", "GET", "/client/pattern/designs"},
      {"知识库", "GET", "/api/native/knowledge/sessions"},
      {"数据", "GET", "/da-dashboard"},
      {"自动报销", "GET", "/client/expense/invoices", true},
  };
  return routes;
}

const Centre& centreNamed(const QString& click) {
  for (const QList<Centre>* list : {&sidebarCentres(), &officeTools()})
    for (const Centre& centre : *list)
      if (centre.click == click) return centre;
  static const Centre none{};
  return none;
}

// The tour's own check sees a centre whose first request fails, whatever the centre writes on
// its page: with each of those routes answering HTTP 500 (one launch for all of them, so the
// check stays quick), each such centre is named as not listed or not loaded.
TEST(EndToEndTour, ACentreWhoseFirstRequestFailsFailsTheTour) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QJsonArray broken;
  for (const FirstRoute& route : firstRoutes())
    broken.append(QJsonObject{{"method", route.method},
                              {"path", route.path},
                              {"status", 500},
                              {"json", QJsonObject{{"code", 500}, {"msg", "服务暂时不可用"}}}});
  const QString scenario = folder.filePath("broken.json");
  QFile file(scenario);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(QJsonObject{{"extends", QString::fromStdString(velto::test::buildPath(
                                                       VELTO_DEMO_DEFAULT_SCENARIO))},
                                       {"routes", broken}})
                 .toJson());
  file.close();
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app, {"--scenario", scenario}));

  for (const FirstRoute& route : firstRoutes()) {
    const Centre& centre = centreNamed(route.click);
    ASSERT_FALSE(centre.view.isEmpty()) << route.click.toStdString();
    if (route.office) {
      ASSERT_TRUE(app.click("办公"));
      ASSERT_TRUE(app.waitShown("OfficeCenterView", 20s));
    }
    const QString problem = problemOpening(app, centre);
    EXPECT_FALSE(problem.isEmpty()) << route.click.toStdString() << " counts as loaded with "
                                    << route.path.toStdString() << " at 500";
    std::printf("%s with %s at 500: %s\n", qPrintable(route.click), qPrintable(route.path),
                qPrintable(problem));
  }
  // The centre the tour once let pass, as it shows its failure, in both themes.
  for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
    if (theme == QLatin1String("dark")) {
      ASSERT_TRUE(app.click("设置"));
      ASSERT_TRUE(app.waitShown("SettingsPageView", 20s));
      if (app.waitShown("使用旧设置", 3s)) ASSERT_TRUE(app.click("使用旧设置"));
      ASSERT_TRUE(app.click("通用"));
      ASSERT_TRUE(app.click("深色模式"));
    }
    ASSERT_TRUE(app.click("纸样"));
    ASSERT_TRUE(app.waitShown("PatternCenterView", 20s));
    EXPECT_EQ(settledLoadState(app, centreNamed("纸样")), "failed");
    EXPECT_TRUE(app.waitSettled("PatternCenterView", 5s));
    EXPECT_TRUE(shootDisplay(app, "pattern-load-failed-" + theme, "MainWindowView"));
  }
  app.ask({{"command", "trigger"}, {"name", "退出"}});
  EXPECT_TRUE(app.waitForExit(20s));
}

}  // namespace
