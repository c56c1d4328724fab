#include "SidebarTestBed.h"

#include "chat/engine/EngineDriver.h"
#include "sidebar/CapabilityRow.h"
#include "sidebar/ConversationRow.h"
#include "support/LogCapture.h"
#include "ui/KitMenu.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

QStringList rowIds(const SidebarView& view) {
  QStringList ids;
  for (ConversationRow* row : view.conversationRows()) ids.append(row->conversation().id);
  return ids;
}

QStringList navLabels(const SidebarView& view) {
  QStringList labels;
  for (CapabilityRow* row : view.navRows()) labels.append(row->text());
  return labels;
}

CapabilityRow* navRow(const SidebarView& view, const QString& label) {
  for (CapabilityRow* row : view.navRows())
    if (row->text() == label) return row;
  return nullptr;
}

class SidebarViewTest : public SidebarTestBed {
 protected:
  void answerSessions(const QList<QJsonObject>& rows) {
    fake.on("GET", QStringLiteral("/api/native/sessions*"), page(rows));
  }
  // Shows the full column and waits until its first page of sessions landed.
  SidebarView& showLoaded() {
    SidebarView& shown = makeView();
    EXPECT_TRUE(waitUntil([&] { return !service->isLoading() && listRequests().size() >= 1; }));
    EXPECT_TRUE(waitUntil([&] {
      settle();
      return !service->conversations().isEmpty() || service->loadFailed() ||
             listRequests().size() >= 1;
    }));
    settle();
    return shown;
  }
};

TEST_F(SidebarViewTest, ListsThePlainChatsNewestFirstAndLoadsWhatItNeedsOnAppearing) {
  answerSessions({sessionRow("old", "2026-01-01T08:00:00Z", "first"),
                  sessionRow("new", "2026-02-01T08:00:00Z", "second"),
                  sessionRow("in-project", "2026-03-01T08:00:00Z", "x", {{"container_id", "p1"}}),
                  sessionRow("with-expert", "2026-03-02T08:00:00Z", "x", {{"agent_id", "e1"}}),
                  sessionRow("blank", "2026-03-03T08:00:00Z", "")});
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return rowIds(sidebar).size() == 2;
  }));
  EXPECT_EQ(rowIds(sidebar), (QStringList{"new", "old"}));
  EXPECT_EQ(sidebar.placeholderText(), "");
  EXPECT_TRUE(waitUntil([&] {
    return !requestsTo("GET", "/api/native/containers").isEmpty() &&
           !requestsTo("GET", "/api/native/experts").isEmpty() &&
           !fake.requestsFor("tenant_list").isEmpty();
  })) << "projects, experts and the tenant list are asked for when the column appears";
}

TEST_F(SidebarViewTest, SearchFiltersAndSaysWhenNothingMatches) {
  answerSessions({sessionRow("a", "2026-01-01T08:00:00Z", "季度报表"),
                  sessionRow("b", "2026-01-02T08:00:00Z", "周会")});
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return rowIds(sidebar).size() == 2;
  }));
  EXPECT_TRUE(sidebar.showsLoadMoreRow() == service->hasMoreConversations());
  sidebar.toggleSearch();
  EXPECT_TRUE(sidebar.showSearch());
  sidebar.searchField()->setText(QStringLiteral("报表"));
  EXPECT_EQ(rowIds(sidebar), QStringList{"a"});
  EXPECT_FALSE(sidebar.showsLoadMoreRow()) << "no paging while searching";
  sidebar.setSearchText(QStringLiteral("没有这个"));
  EXPECT_EQ(sidebar.placeholderText(), "无匹配结果");
  sidebar.toggleSearch();
  EXPECT_FALSE(sidebar.showSearch());
  EXPECT_EQ(sidebar.presenter().searchText(), "") << "closing the search clears it";
  EXPECT_EQ(rowIds(sidebar).size(), 2);
}

TEST_F(SidebarViewTest, EmptyAndFailedListsShowTheirPlaceholders) {
  fake.on("GET", QStringLiteral("/api/native/sessions*"), FakeReply::raw(500, "oops"));
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return service->loadFailed();
  }));
  settle();
  EXPECT_EQ(sidebar.placeholderText(), "网络连接失败");
  sidebar.setSearchText(QStringLiteral("x"));
  EXPECT_EQ(sidebar.placeholderText(), "网络连接失败") << "the failure wins over no-match";
  sidebar.setSearchText(QString());

  answerSessions({});
  const qsizetype before = listRequests().size();
  service->loadConversations();
  // The list's own back-off after the failure has to pass first.
  ASSERT_TRUE(waitUntil([&] {
    steps.advance(std::chrono::seconds(15));
    return listRequests().size() > before && !service->loadFailed();
  }));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return sidebar.placeholderText() == "暂无会话";
  }));
}

TEST_F(SidebarViewTest, NewSessionCreatesOnceAndShowsTheNewCurrentSession) {
  SidebarView& sidebar = makeView();
  fake.on(
      "POST", QStringLiteral("/api/native/sessions"),
      FakeReply::json(row(QStringLiteral("fresh"), "2026-04-01T00:00:00Z", {{"title", "新对话"}})));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  fake.on("GET", QStringLiteral("/api/native/sessions/*"),
          FakeReply::json(QJsonObject{{"messages", QJsonArray{}}}));
  state->setShowingDesignCenter(true);
  sidebar.presenter().startNewSession();
  EXPECT_TRUE(sidebar.presenter().isCreating());
  EXPECT_FALSE(sidebar.newSessionButton()->isEnabled());
  EXPECT_FALSE(state->showingDesignCenter()) << "the chat comes to the front";
  sidebar.presenter().startNewSession();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !sidebar.presenter().isCreating();
  }));
  EXPECT_EQ(requestsTo("POST", "/api/native/sessions").size(), 1)
      << "a second click while creating makes nothing";
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("fresh"));
  EXPECT_TRUE(rowIds(sidebar).isEmpty()) << "nothing was sent in the new session yet";

  // The first turn goes out: the row shows at once, titled by the turn's first line.
  EngineDriver::shown(*engine).setMessages(
      {ChatMessage::make(QStringLiteral("u1"), ChatMessage::Role::user,
                         QStringLiteral("给我一个表格和代码，按渠道汇总本月销售额并排序\n谢谢"),
                         false),
       ChatMessage::make(QStringLiteral("a1"), ChatMessage::Role::assistant, {}, true)});
  settle();
  ASSERT_EQ(rowIds(sidebar), QStringList{"fresh"});
  EXPECT_EQ(sidebar.conversationRows().first()->conversation().title,
            QStringLiteral("给我一个表格和代码，按渠道汇总本月销售额"));
  EXPECT_TRUE(sidebar.conversationRows().first()->isSelected());

  // A list page that still has the placeholder keeps that title; the service's own replaces it.
  struct Case {
    const char* title;
    const char* lastMessage;
    const char* shown;
  };
  for (const Case& c : {Case{"新对话", "正在汇总", "给我一个表格和代码，按渠道汇总本月销售额"},
                        Case{"渠道销售表格", "表格如下", "渠道销售表格"}}) {
    SCOPED_TRACE(c.title);
    answerSessions({sessionRow("fresh", "2026-04-01T00:00:00Z", QString::fromUtf8(c.lastMessage),
                               {{"title", c.title}})});
    clock.advanceMSecs(10'000);
    service->refreshTitleIfPlaceholder(QStringLiteral("fresh"), QStringLiteral("给我一个表格"));
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return rowIds(sidebar) == QStringList{"fresh"} &&
             sidebar.conversationRows().first()->conversation().lastMessage ==
                 QString::fromUtf8(c.lastMessage);
    }));
    EXPECT_EQ(sidebar.conversationRows().first()->conversation().title, QString::fromUtf8(c.shown));
  }
  state->setShowingPreferences(true);
  settle();
  EXPECT_FALSE(sidebar.conversationRows().first()->isSelected())
      << "no row is marked while a centre shows";
}

TEST_F(SidebarViewTest, ClickingARowClosesCentresAndSwitches) {
  answerSessions({sessionRow("a", "2026-01-01T08:00:00Z", "hello")});
  fake.on("GET", QStringLiteral("/api/native/sessions/*"),
          FakeReply::json(QJsonObject{{"messages", QJsonArray{}}}));
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return rowIds(sidebar).size() == 1;
  }));
  state->setShowingOfficeCenter(true);
  Q_EMIT sidebar.conversationRows().first()->selected();
  ASSERT_TRUE(waitUntil([&] { return engine->currentSessionId() == QStringLiteral("a"); }));
  EXPECT_FALSE(state->showingOfficeCenter());
}

TEST_F(SidebarViewTest, ADroppedFolderBecomesAProjectWithAFirstSession) {
  QTemporaryDir home{QDir::homePath() + QStringLiteral("/home-XXXXXX")};
  const QString folder = home.filePath("Q3");
  QDir().mkpath(folder);
  QJsonObject project{{"id", "p9"}, {"type", "project"}, {"name", "Q3"}, {"folder_path", folder}};
  fake.on("POST", QStringLiteral("/api/native/containers"), FakeReply::json(project));
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(
              row(QStringLiteral("s-in-p9"), "2026-04-01T00:00:00Z", {{"container_id", "p9"}})));
  fake.on("GET", QStringLiteral("/api/native/sessions/*"),
          FakeReply::json(QJsonObject{{"messages", QJsonArray{}}}));
  SidebarView& sidebar = makeView();
  settle();
  authorized.clear();

  EXPECT_FALSE(sidebar.presenter().handleFolderDrop({}));
  QFile file(home.filePath("notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_TRUE(
      sidebar.presenter().handleFolderDrop({QUrl::fromLocalFile(home.filePath("notes.txt"))}));
  EXPECT_FALSE(sidebar.presenter().isCreating()) << "a file is ignored";

  EXPECT_TRUE(sidebar.presenter().handleFolderDrop({QUrl::fromLocalFile(folder)}));
  EXPECT_TRUE(sidebar.presenter().isCreating());
  EXPECT_TRUE(authorized.isEmpty()) << "nothing is authorised before the project exists";
  ASSERT_TRUE(waitUntil([&] { return engine->currentSessionId() == QStringLiteral("s-in-p9"); }));
  settle();
  EXPECT_FALSE(sidebar.presenter().isCreating());
  const auto posts = requestsTo("POST", "/api/native/containers");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts.first().json().value("name").toString(), "Q3");
  EXPECT_EQ(
      requestsTo("POST", "/api/native/sessions").first().json().value("container_id").toString(),
      "p9");
  EXPECT_EQ(authorized, QStringList{folder}) << "only the new project's session gets the folder";
  EXPECT_TRUE(QFile::exists(folder + "/.velto/instructions.md"));
}

TEST_F(SidebarViewTest, TheHomeFolderIsNotAcceptedAsAProject) {
  SidebarView& sidebar = makeView();
  EXPECT_TRUE(sidebar.presenter().handleFolderDrop({QUrl::fromLocalFile(QDir::homePath())}));
  EXPECT_TRUE(sidebar.presenter().handleFolderDrop({QUrl::fromLocalFile(QStringLiteral("/"))}));
  settle();
  EXPECT_FALSE(sidebar.presenter().isCreating());
  EXPECT_TRUE(requestsTo("POST", "/api/native/containers").isEmpty());
  EXPECT_TRUE(state->bubbleMessage().value_or(QString()).contains("主目录"));
}

TEST_F(SidebarViewTest, NavigationEntriesOpenOneCentreAtATime) {
  SidebarView& sidebar = makeView();
  // The column asks for projects and experts as it appears; their empty lists land before the
  // lists below are set, or one landing late would replace them.
  ASSERT_TRUE(waitUntil([&] {
    return !requestsTo("GET", "/api/native/containers").isEmpty() && !containers->isLoading() &&
           !requestsTo("GET", "/api/native/experts").isEmpty() && !experts->isLoading();
  }));
  EXPECT_EQ(navLabels(sidebar),
            (QStringList{"办公", "设计", "场景馆", "我的项目", "资料库", "我的分身", "数据"}));
  state->setOpenedExpertId(QStringLiteral("e1"));
  navRow(sidebar, "设计")->click();
  EXPECT_TRUE(state->showingDesignCenter());
  EXPECT_FALSE(state->openedExpertId());
  settle();
  EXPECT_TRUE(navRow(sidebar, "设计")->isActive());
  navRow(sidebar, "数据")->click();
  EXPECT_FALSE(state->showingDesignCenter());
  EXPECT_TRUE(state->showingDataAnalysis());

  ProjectContainer p1;
  p1.id = "p1";
  ProjectContainer p2;
  p2.id = "p2";
  containers->setProjects({p1, p2});
  state->setOpenedProjectId(QStringLiteral("gone"));
  settle();
  navRow(sidebar, "我的项目")->click();
  EXPECT_TRUE(state->showingProjectsCenter());
  EXPECT_EQ(state->openedProjectId(), QStringLiteral("p1"))
      << "a deleted project falls back to the first";

  experts->setExperts({Expert{"e1", "法务", {}, {}, {}}});
  settle();
  ASSERT_TRUE(navRow(sidebar, "我的专家"));
  navRow(sidebar, "我的专家")->click();
  EXPECT_TRUE(state->showingExpertsCenter());
  EXPECT_EQ(state->openedExpertId(), QStringLiteral("e1"));

  navRow(sidebar, "资料库")->click();
  EXPECT_TRUE(state->showingAssetLibrary());
  EXPECT_EQ(state->assetLibraryWebPath(), "/assetLibrary?inbox=0");
}

TEST_F(SidebarViewTest, FooterShowsAccountQuotaAndSwitchesTenant) {
  state->setUserName(QStringLiteral("林小满"));
  state->setTenantName(QStringLiteral("星河科技"));
  fake.on("GET", QStringLiteral("/api/v2/balance/today_usage"),
          FakeReply::envelope(QJsonObject{{"daily_force_limit", 5000},
                                          {"daily_force_remaining", 1234},
                                          {"today_force_used", 3766}}));
  QJsonArray tenants{QJsonObject{{"tenant_code", "t-1"}, {"tenant_name", "星河科技"}},
                     QJsonObject{{"tenant_code", "t-2"}, {"tenant_name", "云杉咨询"}}};
  fake.onAction("tenant_list", FakeReply::envelope(QJsonObject{{"tenants", tenants}}));
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return sidebar.presenter().menuTenants().size() == 2 && state->forceStats().has_value();
  }));
  EXPECT_EQ(sidebar.presenter().footerUserName(), "林小满");
  EXPECT_EQ(sidebar.presenter().footerTenantName(), "星河科技");
  EXPECT_EQ(sidebar.forcePillLabel(), "今日剩余");
  EXPECT_EQ(sidebar.forcePillValue(), "1,234");

  sidebar.toggleUserMenu();
  KitMenu* menu = sidebar.userMenu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(menu->opensUpward()) << "the avatar sits at the window's bottom edge";
  EXPECT_TRUE(
      QRect(sidebar.mapToGlobal(QPoint(0, 0)), sidebar.size()).contains(menu->geometry().topLeft()))
      << "inside the window";
  const QList<QAction*> tenantRows = menu->findChildren<QAction*>(QStringLiteral("tenantRow"));
  ASSERT_EQ(tenantRows.size(), 2);
  EXPECT_TRUE(tenantRows[0]->isChecked());
  EXPECT_FALSE(tenantRows[1]->isChecked());
  auto* quota = menu->findChild<QAction*>(QStringLiteral("quotaRow"));
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->text(), "当日原力限额 1,234 可用");

  sidebar.presenter().switchToTenant(QStringLiteral("t-1"), QStringLiteral("星河科技"));
  EXPECT_TRUE(sidebar.presenter().isUserMenuOpen()) << "the current tenant does nothing";
  tenantRows[1]->trigger();
  EXPECT_FALSE(sidebar.presenter().isUserMenuOpen());
  EXPECT_FALSE(sidebar.userMenu()) << "the menu closes with the presenter's state";
  EXPECT_EQ(config->tenantCode(), QStringLiteral("t-2"));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !sidebar.presenter().switchingTenant();
  }));
}

TEST_F(SidebarViewTest, TenantChangeClearsTheSearch) {
  SidebarView& sidebar = makeView();
  sidebar.toggleSearch();
  sidebar.setSearchText(QStringLiteral("报表"));
  service->setTenantGeneration(service->tenantGeneration() + 1);
  EXPECT_EQ(sidebar.presenter().searchText(), "");
  EXPECT_FALSE(sidebar.showSearch());
}

TEST_F(SidebarViewTest, UpdateBannerFollowsTheUpdateService) {
  SidebarUpdateStatus status;
  int installs = 0;
  hooks.updateStatus = [&] { return status; };
  hooks.installUpdate = [&] { ++installs; };
  SidebarView& sidebar = makeView();
  EXPECT_FALSE(sidebar.showsUpdateBanner());
  EXPECT_EQ(sidebar.presenter().updateDotColour(), "");

  status.updateAvailable = true;
  sidebar.refreshNow();
  EXPECT_EQ(sidebar.presenter().updateDotColour(), "orange");
  status.updateReady = true;
  status.stagedVersion = QString();
  sidebar.refreshNow();
  EXPECT_TRUE(sidebar.showsUpdateBanner());
  EXPECT_EQ(sidebar.presenter().updateDotColour(), "blue");
  EXPECT_EQ(sidebar.presenter().updateBannerText(), "安装包 v 已就绪");
  EXPECT_EQ(sidebar.presenter().updateBannerToolTip(), "校验 v 的安装包并交给你安装");
  status.stagedVersion = QStringLiteral("2.4.0");
  status.isBusy = true;
  status.busyText = QStringLiteral("正在确认最新版本…");
  sidebar.refreshNow();
  EXPECT_FALSE(sidebar.updateBannerEnabled());
  EXPECT_EQ(sidebar.presenter().updateBannerText(), "正在确认最新版本…");
  EXPECT_EQ(sidebar.presenter().updateBannerToolTip(), "校验 v2.4.0 的安装包并交给你安装");
  status.isInstalling = true;
  EXPECT_EQ(sidebar.presenter().updateBannerToolTip(), "正在安装新版本");
  status = {};
  status.updateReady = true;
  status.stagedVersion = QStringLiteral("2.4.0");
  sidebar.refreshNow();
  ASSERT_TRUE(sidebar.updateBannerEnabled());
  EXPECT_EQ(sidebar.presenter().updateBannerText(), "安装包 v2.4.0 已就绪");
  sidebar.findChild<QWidget*>(QStringLiteral("updateBannerBox"))
      ->findChild<QAbstractButton*>()
      ->click();
  EXPECT_EQ(installs, 1);
}

TEST_F(SidebarViewTest, TheRailHasIconsAndThePinFlipsTheSetting) {
  SidebarView& rail = makeView(true, true);
  ASSERT_FALSE(rail.navRows().isEmpty());
  for (CapabilityRow* row : rail.navRows()) {
    EXPECT_TRUE(row->isCompact());
    EXPECT_EQ(row->toolTip(), row->text());
  }
  EXPECT_FALSE(rail.presenter().isPinned());
  rail.presenter().togglePin();
  EXPECT_TRUE(settings->value(SidebarView::pinSettingKey).toBool());
  EXPECT_TRUE(rail.presenter().handleFolderDrop({}) == false);
  EXPECT_FALSE(rail.acceptDrops()) << "the rail takes no drops";
}

}  // namespace

namespace {

TEST_F(SidebarViewTest, RowsStayWithTheirSessionAndThePagingRowAsksForTheNextPage) {
  QList<QJsonObject> rows;
  for (int i = 0; i < 30; ++i)
    rows.append(sessionRow(
        QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')),
        QStringLiteral("2026-01-%1T08:00:00Z").arg(i + 1, 2, 10, QLatin1Char('0')), "m"));
  answerSessions(rows);
  SidebarView& sidebar = makeView();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return rowIds(sidebar).size() == 30;
  }));
  ConversationRow* kept = sidebar.conversationRows().at(5);
  const QString keptId = kept->conversation().id;
  ASSERT_TRUE(service->hasMoreConversations()) << "a full page may have more behind it";
  EXPECT_TRUE(sidebar.showsLoadMoreRow());

  Conversations list = service->conversations();
  list.prepend(*Conversation::fromServerRow(sessionRow("newest", "2026-02-01T08:00:00Z", "hi"),
                                            QDateTime::currentDateTimeUtc()));
  service->setConversations(list);
  settle();
  EXPECT_EQ(rowIds(sidebar).first(), "newest");
  EXPECT_EQ(sidebar.conversationRows().at(6), kept) << "the row of a session is kept, not rebuilt";
  EXPECT_EQ(kept->conversation().id, keptId);

  fake.on("GET", QStringLiteral("/api/native/sessions*"), page({}));
  const qsizetype before = listRequests().size();
  sidebar.presenter().loadMore();
  sidebar.presenter().loadMore();
  ASSERT_TRUE(waitUntil([&] { return listRequests().size() == before + 1; }));
  EXPECT_EQ(listRequests().last().query.queryItemValue(QStringLiteral("page")), "2");
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !sidebar.showsLoadMoreRow();
  })) << "a short page ends the paging";
}

}  // namespace
