// The side panel's views as the user drives them, offscreen: the split's width rule and its
// three faces, drags of the handle, the tab bar's menus, moves and drops, and the stacked tab
// bodies. With VELTO_SCREENSHOT_DIR set, the panel, the strip and the bar are drawn in light and
// dark.
#include "FakeSidePanelEditors.h"
#include "platform/SettingsStore.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"
#include "web/host/H5PanelController.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/WebView.h"
#include "web/sidepanel/CloudPCControl.h"
#include "web/sidepanel/CloudPCTabContent.h"
#include "web/sidepanel/SidePanelContainerView.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelStrip.h"
#include "web/sidepanel/SidePanelTabBar.h"
#include "web/sidepanel/SidePanelTabBody.h"
#include "web/sidepanel/SidePanelTabChip.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebTabContent.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Shows = SidePanelSplit::Shows;

// The cloud-PC store reduced to its sets.
class FakeCloudPC : public CloudPCControl {
 public:
  std::optional<Controller> controller(const QString& id) const override {
    return controllers.contains(id) ? std::optional(controllers.value(id)) : std::nullopt;
  }
  bool inFlight(const QString& id) const override { return flying.contains(id); }
  bool isEnlarged(const QString& id) const override { return enlarged.contains(id); }
  bool isClosed(const SidePanelTab& tab) const override { return closedURLs.contains(tab.url); }
  void setEnlarged(bool on, const QString& id) override {
    if (on == enlarged.contains(id)) return;
    on ? void(enlarged.insert(id)) : void(enlarged.remove(id));
    emit changed();
  }
  void requestControl(bool toUser, const SidePanelTab& tab, const PanelOwner&,
                      std::function<void()>) override {
    requests << (tab.id + (toUser ? ":user" : ":ai"));
  }
  void pollState(const SidePanelTab& tab, std::function<void(bool)> done) override {
    probes << tab.url;
    done(answerClosed);
  }

  QHash<QString, Controller> controllers;
  QSet<QString> flying, enlarged, closedURLs;
  QStringList requests, probes;
  bool answerClosed = false;
};

struct Rig {
  QTemporaryDir folder;
  SettingsStore defaults{folder.path() + "/settings.ini"};
  std::optional<QString> session = QStringLiteral("s1");
  SidePanelStore store{SidePanelStore::Environment{
      defaults, [] { return std::optional<QString>("demo"); }, [this] { return session; }, {}}};
  FakeCloudPC cloudPC;
  double hostWidth = 1200;

  PanelOwner owner() const { return PanelOwner::session(*session); }

  QString add(SidePanelKind kind, const QString& url, const QString& title = {},
              bool activate = true) {
    return store.mutate(owner(), [&](SidePanelState& state, SidePanelClock& clock) {
      return state
          .insert({SidePanelKinds::rawValue(kind) + u':' + url, kind, url, title,
                   SidePanelOpener::user, std::nullopt, false, activate},
                  clock, store.canEvict())
          .id;
    });
  }
  SidePanelState state() const { return store.states().value(owner()); }
  QStringList order() const {
    QStringList ids;
    for (const SidePanelTab& tab : state().tabs) ids << tab.id;
    return ids;
  }

  SidePanelSplit::Environment environment() {
    return {store,
            cloudPC,
            defaults,
            ThemeManager::shared(),
            [this]() -> std::optional<PanelOwner> {
              if (!session) return std::nullopt;
              return owner();
            },
            [this] { return hostWidth; },
            {}};
  }
};

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Draws `view` in light and dark into VELTO_SCREENSHOT_DIR as <name>-light.png and -dark.png.
void drawLightAndDark(QWidget& view, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  ThemeManager& theme = ThemeManager::shared();
  const ThemeMode before = theme.themeMode();
  for (const auto& [mode, suffix] :
       {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
    theme.setThemeMode(mode);
    settle();
    QPixmap picture(view.size() * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(theme.currentTheme().background);
    view.render(&picture);
    picture.save(folder + u'/' + name + u'-' + QLatin1String(suffix) + ".png");
  }
  theme.setThemeMode(before);
  settle();
}

TEST(SidePanelViewsTest, WidthRule) {
  using K = SidePanelKind;
  struct Case {
    const char* name;
    std::optional<K> active;
    double host, stored;
    bool enlarged;
    double width;
  };
  const Case cases[] = {
      {"default", K::web, 1200, 0, false, 280},
      {"stored", K::web, 1200, 380, false, 380},
      {"stored above host room", K::web, 1200, 2000, false, 900},
      {"stored below minimum", K::report, 1200, 100, false, 280},
      {"file minimum", K::file, 1200, 100, false, 300},
      {"cloud minimum", K::cloudPC, 1200, 100, false, 420},
      {"no active tab", std::nullopt, 1200, 0, false, 280},
      {"unmeasured host", K::web, 0, 1000, false, 900},
      {"narrow host keeps minimum", K::cloudPC, 600, 280, false, 420},
      {"host below minimum", K::excel, 300, 500, false, 280},
      {"enlarged takes the limit", K::cloudPC, 1400, 280, true, 1100},
  };
  for (const Case& c : cases) {
    SidePanelSplit::WidthInputs in;
    in.activeKind = c.active;
    in.hostWidth = c.host;
    in.storedWidth = c.stored;
    in.enlargedCloudPC = c.enlarged;
    EXPECT_EQ(SidePanelSplit::panelWidth(in), c.width) << c.name;
  }
  struct Drag {
    K active;
    double base, dx, width;
  };
  const Drag drags[] = {{K::web, 280, -100, 380},     {K::web, 280, -2000, 900},
                        {K::web, 280, 2000, 280},     {K::file, 280, 2000, 300},
                        {K::cloudPC, 500, 2000, 420}, {K::report, 400, 50, 350}};
  for (const Drag& d : drags) {
    SidePanelSplit::WidthInputs in;
    in.activeKind = d.active;
    in.hostWidth = 1200;
    EXPECT_EQ(SidePanelSplit::draggedWidth(in, d.base, d.dx), d.width)
        << SidePanelKinds::rawValue(d.active).toStdString() << " dx " << d.dx;
  }
}

TEST(SidePanelViewsTest, SplitShowsNothingStripOrPanel) {
  Rig rig;
  rig.session.reset();
  SidePanelSplit split(rig.environment());
  split.resize(400, 600);
  EXPECT_EQ(split.showing(), Shows::nothing);
  EXPECT_EQ(split.maximumWidth(), 0);

  rig.session = QStringLiteral("s1");
  split.refresh();
  EXPECT_EQ(split.showing(), Shows::nothing) << "an owner without tabs";

  rig.add(SidePanelKind::web, "https://a.velto.test/", "甲");
  const QString second = rig.add(SidePanelKind::report, "https://r.velto.test/", "报告");
  settle();
  EXPECT_EQ(split.showing(), Shows::panel);
  EXPECT_EQ(split.maximumWidth(), 1 + 280);

  rig.store.mutate(rig.owner(), [](SidePanelState& s, SidePanelClock&) { s.setVisible(false); });
  settle();
  ASSERT_EQ(split.showing(), Shows::strip);
  EXPECT_EQ(split.maximumWidth(), SidePanelSplit::stripWidth);
  EXPECT_EQ(split.strip()->tabCount(), 2);
  EXPECT_EQ(split.strip()->toolTip(), "展开面板（2 个标签页）");
  EXPECT_FALSE(split.strip()->showsOperatingDot());
  rig.store.setAIOperating(rig.owner(), second, true);
  settle();
  EXPECT_TRUE(split.strip()->showsOperatingDot());
  rig.store.setAIOperating(rig.owner(), second, false);
  settle();
  EXPECT_FALSE(split.strip()->showsOperatingDot());

  // The strip brings the panel back with the same active tab and no new activation.
  const quint64 clockBefore = rig.store.clock().last;
  QTest::mouseClick(split.strip(), Qt::LeftButton);
  settle();
  EXPECT_EQ(split.showing(), Shows::panel);
  EXPECT_EQ(rig.state().activeId, second);
  EXPECT_EQ(rig.store.clock().last, clockBefore);

  // An active id that names no tab: the strip, not an empty panel.
  rig.store.mutate(rig.owner(), [](SidePanelState& s, SidePanelClock&) { s.activeId = "t999"; });
  settle();
  EXPECT_EQ(split.showing(), Shows::strip);

  for (const SidePanelTab& tab : rig.state().tabs) rig.store.closeTab(rig.owner(), tab.id);
  settle();
  EXPECT_EQ(split.showing(), Shows::nothing);
}

TEST(SidePanelViewsTest, DraggingTheHandleStoresTheWidth) {
  Rig rig;
  rig.add(SidePanelKind::web, "https://a.velto.test/");
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QWidget, 1);
  auto* split = new SidePanelSplit(rig.environment());
  row->addWidget(split);
  window.resize(1200, 600);
  window.show();
  settle();
  ASSERT_EQ(split->showing(), Shows::panel);
  EXPECT_EQ(split->width(), 281);

  const auto drag = [&](int dx) {
    QWidget* grab = split->grabArea();
    const QPoint start(2, 100);
    QTest::mousePress(grab, Qt::LeftButton, {}, start);
    const QPoint global = grab->mapToGlobal(start);
    // Re-read the grab area's place each step: it moves with the panel's edge.
    for (int step = 1; step <= 4; ++step) {
      const QPoint target = global + QPoint(dx * step / 4, 0);
      QTest::mouseMove(grab, grab->mapFromGlobal(target));
    }
    QTest::mouseRelease(grab, Qt::LeftButton, {}, grab->mapFromGlobal(global + QPoint(dx, 0)));
    settle();
  };
  drag(-100);
  EXPECT_EQ(rig.defaults.value(SidePanelSplit::widthKey).toDouble(), 380);
  EXPECT_EQ(split->width(), 381);
  drag(-2000);
  EXPECT_EQ(rig.defaults.value(SidePanelSplit::widthKey).toDouble(), 900);
  drag(2000);
  EXPECT_EQ(rig.defaults.value(SidePanelSplit::widthKey).toDouble(), 280);

  // An enlarged cloud PC takes the limit; dragging ends the enlargement and starts from there.
  rig.hostWidth = 1400;
  const QString cloud =
      rig.add(SidePanelKind::cloudPC, "https://api.velto.test/api/native/cloud_pc/v/tok");
  rig.cloudPC.setEnlarged(true, cloud);
  settle();
  EXPECT_EQ(split->width(), 1101);
  drag(-50);
  EXPECT_FALSE(rig.cloudPC.isEnlarged(cloud));
  EXPECT_EQ(rig.defaults.value(SidePanelSplit::widthKey).toDouble(), 1100);
  drag(300);
  EXPECT_EQ(rig.defaults.value(SidePanelSplit::widthKey).toDouble(), 800);

  // A closed cloud PC that is still marked enlarged takes the ordinary width.
  rig.cloudPC.closedURLs.insert(rig.state().activeTab()->url);
  rig.cloudPC.setEnlarged(true, cloud);
  settle();
  EXPECT_EQ(split->width(), 801);
}

TEST(SidePanelViewsTest, BodiesOfKeptTabsStackWithTheActiveOnTop) {
  Rig rig;
  QStringList made;
  SidePanelContainerView::Parts parts;
  parts.bodies.web = [&made](const SidePanelTab& tab, const PanelOwner&) {
    made << tab.id;
    auto* page = new QLabel(tab.url);
    page->setObjectName(QStringLiteral("page"));
    return page;
  };
  const QString a = rig.add(SidePanelKind::web, "https://a.velto.test/", "A");
  const QString b = rig.add(SidePanelKind::web, "https://b.velto.test/", "B");
  const QString c = rig.add(SidePanelKind::web, "https://c.velto.test/", "C");
  const QString file = rig.add(SidePanelKind::file, "/tmp/notes.png", {}, false);
  const QString d = rig.add(SidePanelKind::web, "https://d.velto.test/", "D");

  EXPECT_EQ(
      SidePanelContainerView::mountedTabs(rig.store.states(), rig.owner(), rig.state()).size(), 3);
  SidePanelContainerView view(ThemeManager::shared(), rig.store, rig.owner(), parts);
  view.resize(400, 500);
  view.show();
  view.render(rig.state());
  const auto ids = [&] {
    QStringList list;
    for (SidePanelTabBody* body : view.bodies()) list << body->tab().id;
    return list;
  };
  const auto visible = [&] {
    QStringList list;
    for (SidePanelTabBody* body : view.bodies())
      if (body->isVisible()) list << body->tab().id;
    return list;
  };
  EXPECT_EQ(ids(), (QStringList{b, c, d}));
  EXPECT_EQ(visible(), QStringList{d});
  EXPECT_EQ(made, (QStringList{b, c, d}));

  // Between kept tabs only the visible body changes; no page is made again.
  rig.store.activate(rig.owner(), c);
  view.render(rig.state());
  EXPECT_EQ(visible(), QStringList{c});
  EXPECT_EQ(made.size(), 3);

  // A comes back with a new page and pushes B's body out; the file tab gets a body while active.
  rig.store.activate(rig.owner(), a);
  view.render(rig.state());
  EXPECT_EQ(ids(), (QStringList{a, c, d}));
  EXPECT_EQ(made.last(), a);
  rig.store.activate(rig.owner(), file);
  view.render(rig.state());
  EXPECT_EQ(ids(), (QStringList{a, c, file, d}));
  EXPECT_EQ(visible(), QStringList{file});
  EXPECT_EQ(view.bodies()[2]->content()->objectName(), "FilePreviewPanel");
}

TEST(SidePanelViewsTest, BodyContentByKindAndPath) {
  struct Case {
    SidePanelKind kind;
    const char* url;
    const char* view;
  };
  const Case cases[] = {
      {SidePanelKind::file, "/w/readme.md", "OfficeEditorPane"},
      {SidePanelKind::file, "/w/PLAN.DOCX", "OfficeEditorPane"},
      {SidePanelKind::file, "/w/chart.png", "FilePreviewPanel"},
      {SidePanelKind::excel, "/w/sales.xlsx", "OfficeEditorPane"},
      {SidePanelKind::excel, "/w/sales.numbers", "ExcelPreviewView"},
      {SidePanelKind::web, "https://a.velto.test/x.html", "WebTabContent"},
      {SidePanelKind::report, "https://r.velto.test/", "WebTabContent"},
      {SidePanelKind::cloudPC, "https://api.velto.test/api/native/cloud_pc/v/t",
       "CloudPCTabContent"},
  };
  for (const Case& c : cases) {
    SidePanelTab tab;
    tab.id = "t1";
    tab.kind = c.kind;
    tab.url = c.url;
    SidePanelTabBody body(tab, PanelOwner::session("s1"), {});
    EXPECT_EQ(body.content()->objectName(), c.view) << c.url;
  }
  // A page that navigated keeps its content; a file tab pointed at another file gets a new one.
  SidePanelTab web;
  web.id = "t2";
  web.url = "https://a.velto.test/";
  SidePanelTabBody::Makers makers;
  int pages = 0;
  makers.web = [&pages](const SidePanelTab&, const PanelOwner&) {
    ++pages;
    return new QWidget;
  };
  SidePanelTabBody body(web, PanelOwner::session("s1"), makers);
  web.url = "https://a.velto.test/next";
  body.setTab(web);
  EXPECT_EQ(pages, 1);
  web.kind = SidePanelKind::file;
  web.url = "/w/a.png";
  body.setTab(web);
  EXPECT_EQ(body.content()->objectName(), "FilePreviewPanel");
}

TEST(SidePanelViewsTest, TabBarMenusMovesAndDrops) {
  Rig rig;
  const QString a = rig.add(SidePanelKind::web, "https://a.velto.test/page.html", "A");
  const QString b = rig.add(SidePanelKind::file, "/w/b.png");
  const QString c = rig.add(SidePanelKind::report, "https://r.velto.test/", "");
  QStringList moved;
  FakeSidePanelEditors& editors = FakeSidePanelEditors::bindTo(rig.store);
  editors.moveToWorkspaceCall = [&](const PanelOwner&, const SidePanelTab& t) {
    moved << "ws:" + t.id;
  };
  editors.openInWindowCall = [&](const PanelOwner&, const SidePanelTab& t) {
    moved << "win:" + t.id;
  };
  SidePanelTabBar bar(ThemeManager::shared(), rig.store, rig.owner());
  bar.resize(400, SidePanelTabBar::height);
  bar.render(rig.state());
  ASSERT_EQ(bar.chips().size(), 3);
  EXPECT_EQ(bar.chips()[2]->tab().displayTitle(), "r.velto.test");
  EXPECT_EQ(bar.chips()[2]->toolTip(), "r.velto.test");
  EXPECT_TRUE(bar.chips()[2]->isActive());

  const auto texts = [](const QList<SidePanelTabBar::MenuEntry>& entries) {
    QStringList list;
    for (const auto& e : entries) list << e.text;
    return list;
  };
  const QStringList always{"关闭其他标签", "关闭右侧标签", "标签左移", "标签右移"};
  EXPECT_EQ(texts(bar.contextEntries(a)), always + QStringList({"移到文件工作台", "移到独立窗口"}))
      << "an .html address offers the office entries";
  EXPECT_EQ(texts(bar.contextEntries(b)), always);
  EXPECT_EQ(texts(bar.allTabsEntries()), (QStringList{"A", "b.png", "r.velto.test"}));
  bar.contextEntries(a)[4].run();
  EXPECT_EQ(moved, QStringList{"ws:" + a});

  struct Step {
    const char* name;
    std::function<void()> act;
    QStringList order;
  };
  const Step steps[] = {
      {"left on the first", [&] { bar.moveTab(a, -1); }, {a, b, c}},
      {"right on the last", [&] { bar.moveTab(c, +1); }, {a, b, c}},
      {"right", [&] { bar.moveTab(a, +1); }, {b, a, c}},
      {"left", [&] { bar.moveTab(c, -1); }, {b, c, a}},
      {"drop on itself", [&] { bar.dropTab(c, c); }, {b, c, a}},
      {"drop on the right neighbour", [&] { bar.dropTab(b, c); }, {c, b, a}},
      {"drop two to the right", [&] { bar.dropTab(c, a); }, {b, a, c}},
      {"drop to the left", [&] { bar.dropTab(c, b); }, {c, b, a}},
      {"foreign text", [&] { bar.dropTab("hello", a); }, {c, b, a}},
      {"unknown target", [&] { bar.dropTab(a, "t999"); }, {c, b, a}},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(rig.order(), step.order) << step.name;
  }

  // A real drop of plain text on a chip, handed over on a later turn.
  bar.render(rig.state());
  SidePanelTabChip* target = bar.chips()[0];
  ASSERT_EQ(target->tab().id, c);
  QMimeData data;
  data.setText(a);
  QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
  settle();
  EXPECT_EQ(rig.order(), (QStringList{a, c, b}));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/x.txt")});
  QDropEvent fileDrop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QCoreApplication::sendEvent(bar.chips()[1], &fileDrop);
  settle();
  EXPECT_EQ(rig.order(), (QStringList{a, c, b})) << "a file opens no tab and moves nothing";

  // Menu entries of one tab only activate it; clicks select and close.
  bar.render(rig.state());
  bar.contextEntries(b)[0].run();
  settle();
  EXPECT_EQ(rig.order(), QStringList{b});
  EXPECT_EQ(rig.state().activeId, b);
  const QString d = rig.add(SidePanelKind::web, "https://d.velto.test/", "D", false);
  bar.render(rig.state());
  QTest::mouseClick(bar.chips()[1], Qt::LeftButton);
  EXPECT_EQ(rig.state().activeId, d);
  bar.allTabsEntries()[0].run();
  EXPECT_EQ(rig.state().activeId, b);
  bar.render(rig.state());
  QTest::mouseClick(bar.chips()[1]->closeButton(), Qt::LeftButton);
  EXPECT_EQ(rig.order(), QStringList{b});
  QTest::mouseClick(bar.collapseButton(), Qt::LeftButton);
  EXPECT_FALSE(rig.state().visible);
  EXPECT_EQ(rig.order(), QStringList{b});
}

// The chat's pending turn, read when asked.
struct ChatPending : WebTabChat {
  explicit ChatPending(bool& pending) : pending(pending) {}
  bool isPending() override { return pending; }
  bool& pending;
};

// A tab's page content without a web engine: no view is mounted, the controllers are real.
struct PageRig {
  H5PanelEnvironment h5;
  SidePanelWebViewPool pool{h5};
  std::optional<QString> menuToken;
  bool pending = false;
  int fetches = 0;
  const std::shared_ptr<WebTabNeighbours> neighbours = [this] {
    auto made = std::make_shared<WebTabNeighbours>();
    made->chat.bind(std::make_shared<ChatPending>(pending));
    return made;
  }();

  WebTabContent::Environment web() {
    return {pool,
            ThemeManager::shared(),
            [](const QUrl& url) { return url.host() == "kzq.velto.test"; },
            [this] { return menuToken; },
            [this] { ++fetches; },
            neighbours,
            [](QWidget* covered) {
              auto* layer = new QWidget(covered);
              layer->setObjectName("blocker");
              return layer;
            }};
  }
};

SidePanelTab pageTab(SidePanelKind kind, const QString& url, std::optional<QString> token = {}) {
  SidePanelTab tab;
  tab.id = "t1";
  tab.kind = kind;
  tab.url = url;
  tab.kzqToken = token;
  return tab;
}

TEST(SidePanelViewsTest, WebTabTokenBlockerAndInvalidAddress) {
  PageRig rig;
  const PanelOwner owner = PanelOwner::session("s1");
  struct Case {
    const char* url;
    std::optional<QString> menu, own, page;
  };
  const Case cases[] = {
      {"https://kzq.velto.test/a", "m", "own", "m"},
      {"https://kzq.velto.test/a", std::nullopt, "own", "own"},
      {"https://kzq.velto.test/a", std::nullopt, std::nullopt, std::nullopt},
      {"https://app.velto.test/a", "m", "own", std::nullopt},
  };
  for (const Case& c : cases) {
    rig.menuToken = c.menu;
    WebTabContent content(pageTab(SidePanelKind::web, c.url, c.own), owner, rig.web());
    EXPECT_EQ(content.pageToken(), c.page) << c.url;
  }

  // Only a business-platform page without a token asks the menu, once, when first shown.
  rig.menuToken.reset();
  WebTabContent platform(pageTab(SidePanelKind::web, "https://kzq.velto.test/a"), owner, rig.web());
  platform.show();
  platform.hide();
  platform.show();
  WebTabContent own(pageTab(SidePanelKind::web, "https://app.velto.test/a"), owner, rig.web());
  own.show();
  EXPECT_EQ(rig.fetches, 1);

  // A web page ignores the mouse while a turn is pending; a report never does.
  WebTabContent report(pageTab(SidePanelKind::report, "https://r.velto.test/"), owner, rig.web());
  EXPECT_EQ(report.blocker(), nullptr);
  ASSERT_TRUE(own.blocker());
  EXPECT_FALSE(own.blocker()->isVisibleTo(&own));
  rig.pending = true;
  own.refresh();
  EXPECT_TRUE(own.blocker()->isVisibleTo(&own));
  EXPECT_FALSE(own.backButton()->isEnabled());

  WebTabContent invalid(pageTab(SidePanelKind::web, "not an address"), owner, rig.web());
  EXPECT_EQ(invalid.host(), nullptr);
  EXPECT_TRUE(invalid.findChild<QWidget*>("H5InvalidAddressView"));
}

TEST(SidePanelViewsTest, CloudPCScreenScalesWithBands) {
  struct Case {
    QSize area;
    bool closed;
    QRect frame;
    double zoom;
  };
  const Case cases[] = {
      {{640, 800}, false, {0, 200, 640, 400}, 0.5},
      {{2560, 800}, false, {640, 0, 1280, 800}, 1},
      {{640, 800}, true, {0, 0, 640, 800}, 1},
      {{0, 800}, false, {0, 0, 0, 800}, 1},
  };
  for (const Case& c : cases) {
    const CloudPCTabContent::Screen screen = CloudPCTabContent::screenIn(c.area, c.closed);
    EXPECT_EQ(screen.frame, c.frame) << c.area.width() << "x" << c.area.height();
    EXPECT_EQ(screen.zoom, c.zoom);
  }
}

TEST(SidePanelViewsTest, CloudPCTabControlAndStateCheck) {
  PageRig pages;
  FakeCloudPC control;
  QList<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  const QString address = "https://api.velto.test/api/native/cloud_pc/v/tok1";
  CloudPCTabContent::Environment environment{
      pages.pool,
      control,
      ThemeManager::shared(),
      [](const QString& url) -> std::optional<QString> {
        const qsizetype at = url.indexOf("/api/native/cloud_pc/v/");
        if (at < 0) return std::nullopt;
        return url.mid(at + 23);
      },
      [](QWidget* covered) {
        auto* layer = new QWidget(covered);
        layer->setObjectName("blocker");
        return layer;
      },
      [&timers](std::chrono::milliseconds delay, std::function<void()> run) {
        timers.append({delay, std::move(run)});
      }};
  SidePanelTab tab = pageTab(SidePanelKind::cloudPC, address);
  auto content = std::make_unique<CloudPCTabContent>(tab, PanelOwner::session("s1"), environment);
  content->resize(640, 840);

  // No entry for the tab: the AI controls and the screen ignores the mouse.
  EXPECT_EQ(content->status()->text(), "AI 操作中");
  EXPECT_EQ(content->takeoverButton()->text(), "我来操作");
  EXPECT_TRUE(content->blocker()->isVisibleTo(content.get()));
  QTest::mouseClick(content->takeoverButton(), Qt::LeftButton);
  EXPECT_EQ(control.requests, QStringList{"t1:user"});
  control.flying.insert("t1");
  control.controllers.insert("t1", CloudPCControl::Controller::user);
  emit control.changed();
  EXPECT_EQ(content->status()->text(), "你在操作");
  EXPECT_EQ(content->takeoverButton()->text(), "交还给 AI");
  EXPECT_FALSE(content->takeoverButton()->isEnabled());
  EXPECT_FALSE(content->blocker()->isVisibleTo(content.get()));
  QTest::mouseClick(content->enlargeButton(), Qt::LeftButton);
  EXPECT_TRUE(control.isEnlarged("t1"));
  EXPECT_EQ(content->enlargeButton()->toolTip(), "还原画面大小");

  // The check asks at once and again every 10 s of the injected clock.
  EXPECT_EQ(control.probes, QStringList{address});
  ASSERT_EQ(timers.size(), 1);
  EXPECT_EQ(timers[0].first, std::chrono::seconds(10));
  timers.takeFirst().second();
  EXPECT_EQ(control.probes.size(), 2);
  // A new address restarts it at once; the old round's timer then does nothing.
  tab.url = address + "x";
  content->showTab(tab);
  EXPECT_EQ(control.probes.size(), 3);
  ASSERT_EQ(timers.size(), 2);
  timers.takeFirst().second();
  EXPECT_EQ(control.probes.size(), 3);
  // Found shut down: the page reloads once and the check ends; the view shows it closed.
  control.answerClosed = true;
  timers.takeFirst().second();
  EXPECT_EQ(control.probes.size(), 4);
  EXPECT_TRUE(timers.isEmpty());
  control.closedURLs.insert(tab.url);
  emit control.changed();
  EXPECT_EQ(content->status()->text(), "已关闭");
  EXPECT_FALSE(content->takeoverButton()->isVisibleTo(content.get()));
  EXPECT_FALSE(content->enlargeButton()->isVisibleTo(content.get()));
  EXPECT_TRUE(content->reconnectButton()->isVisibleTo(content.get()));
  EXPECT_FALSE(content->blocker()->isVisibleTo(content.get()));

  // Going away ends a pending round.
  control.answerClosed = false;
  control.closedURLs.clear();
  content->showTab(pageTab(SidePanelKind::cloudPC, address));
  ASSERT_EQ(timers.size(), 1);
  content.reset();
  timers.takeFirst().second();
  EXPECT_EQ(control.probes.size(), 5);
}

TEST(SidePanelViewsTest, Screenshots) {
  if (qEnvironmentVariableIsEmpty("VELTO_SCREENSHOT_DIR")) GTEST_SKIP() << "no folder";
  Rig rig;
  rig.add(SidePanelKind::report, "https://r.velto.test/", "Q3 门店毛利分析报告");
  rig.add(SidePanelKind::file, "/w/第三季度经营数据汇总与门店对比分析.xlsx");
  const QString web = rig.add(SidePanelKind::web, "https://docs.velto.test/guide", "");
  rig.store.setAIOperating(rig.owner(), web, true);
  SidePanelSplit split(rig.environment());
  split.resize(360, 420);
  split.show();
  settle();
  drawLightAndDark(split, "side-panel");
  drawLightAndDark(*split.container()->tabBar(), "side-panel-tab-bar");
  rig.store.mutate(rig.owner(), [](SidePanelState& s, SidePanelClock&) { s.setVisible(false); });
  settle();
  split.resize(SidePanelSplit::stripWidth, 420);
  drawLightAndDark(split, "side-panel-strip");

  PageRig pages;
  QWidget shot;
  auto* column = new QVBoxLayout(&shot);
  column->setContentsMargins(0, 0, 0, 0);
  CloudPCTabContent::Environment environment{pages.pool, rig.cloudPC, ThemeManager::shared(),
                                             {},         {},          {}};
  column->addWidget(new CloudPCTabContent(
      pageTab(SidePanelKind::cloudPC, "https://api.velto.test/api/native/cloud_pc/v/tok"),
      rig.owner(), environment));
  shot.resize(420, 360);
  shot.show();
  settle();
  drawLightAndDark(shot, "side-panel-cloud-pc");
}

}  // namespace
