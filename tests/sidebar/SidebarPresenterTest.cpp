#include "SidebarTestBed.h"

#include "sidebar/NavEntries.h"
#include "sidebar/SidebarPresenter.h"

#include <QSignalSpy>

namespace {

using Kind = SidebarPresenter::MenuEntry::Kind;

QList<Kind> kinds(const QList<SidebarPresenter::MenuEntry>& entries) {
  QList<Kind> made;
  for (const SidebarPresenter::MenuEntry& e : entries) made.append(e.kind);
  return made;
}

int indexOf(const QList<SidebarPresenter::MenuEntry>& entries, Kind kind, const QString& text) {
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].kind == kind && (text.isEmpty() || entries[i].text == text)) return i;
  return -1;
}

class SidebarPresenterTest : public SidebarTestBed {
 protected:
  void answerTenants(const QJsonArray& tenants) {
    fake.onAction("tenant_list", FakeReply::envelope(QJsonObject{{"tenants", tenants}}));
  }
  static QJsonObject tenant(const QString& code, const QString& name) {
    return QJsonObject{{"tenant_code", code}, {"tenant_name", name}};
  }
};

TEST_F(SidebarPresenterTest, UserMenuOffersASwitchOnlyWithSomewhereToGo) {
  state->setUserName(QStringLiteral("林小满"));
  state->setTenantName(QStringLiteral("星河科技"));
  const struct {
    const char* name;
    QJsonArray tenants;
    QList<Kind> expected;
  } cases[] = {
      {"no list", {}, {Kind::account, Kind::quota, Kind::signOut}},
      {"one tenant", {tenant("t-1", "星河科技")}, {Kind::account, Kind::quota, Kind::signOut}},
      {"two tenants",
       {tenant("t-1", "星河科技"), tenant("t-2", "云杉咨询")},
       {Kind::account, Kind::quota, Kind::tenantCaption, Kind::tenant, Kind::tenant,
        Kind::signOut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerTenants(c.tenants);
    SidebarPresenter presenter(environment(), false, false);
    QSignalSpy menuChanges(&presenter, &SidebarPresenter::userMenuChanged);
    presenter.toggleUserMenu();
    EXPECT_TRUE(presenter.isUserMenuOpen());
    // The list is asked for when the menu opens and lands on a later turn of the main loop.
    ASSERT_TRUE(waitUntil([&] { return menuChanges.size() == 2; }));
    EXPECT_EQ(presenter.menuTenants().size(), c.tenants.size());
    const QList<SidebarPresenter::MenuEntry> entries = presenter.userMenuEntries();
    EXPECT_EQ(kinds(entries), c.expected);
    EXPECT_EQ(entries.first().text, "林小满");
    EXPECT_EQ(entries.first().detail, "星河科技");
    EXPECT_FALSE(entries.first().isEnabled) << "the account line is a heading";
    const int current = indexOf(entries, Kind::tenant, QStringLiteral("星河科技"));
    if (current >= 0) {
      EXPECT_TRUE(entries[current].isCurrent);
      EXPECT_FALSE(entries[indexOf(entries, Kind::tenant, QStringLiteral("云杉咨询"))].isCurrent);
    }
  }
}

TEST_F(SidebarPresenterTest, UserMenuEntriesDoWhatTheySay) {
  answerTenants({tenant("t-1", "星河科技"), tenant("t-2", "云杉咨询")});
  SidebarPresenter presenter(environment(), false, false);
  presenter.appeared();
  ASSERT_TRUE(waitUntil([&] { return presenter.menuTenants().size() == 2; }));

  presenter.toggleUserMenu();
  QList<SidebarPresenter::MenuEntry> entries = presenter.userMenuEntries();
  presenter.activateUserMenuEntry(indexOf(entries, Kind::account, {}));
  EXPECT_TRUE(presenter.isUserMenuOpen()) << "the heading does nothing";
  presenter.activateUserMenuEntry(indexOf(entries, Kind::tenant, QStringLiteral("星河科技")));
  EXPECT_TRUE(presenter.isUserMenuOpen()) << "the current tenant does nothing";
  EXPECT_EQ(config->tenantCode(), QStringLiteral("t-1"));

  state->setShowingDesignCenter(true);
  presenter.activateUserMenuEntry(indexOf(entries, Kind::quota, {}));
  EXPECT_FALSE(presenter.isUserMenuOpen());
  EXPECT_TRUE(state->showingUsageCenter());
  EXPECT_FALSE(state->showingDesignCenter()) << "one centre at a time";

  presenter.toggleUserMenu();
  entries = presenter.userMenuEntries();
  presenter.activateUserMenuEntry(indexOf(entries, Kind::tenant, QStringLiteral("云杉咨询")));
  EXPECT_FALSE(presenter.isUserMenuOpen());
  EXPECT_EQ(config->tenantCode(), QStringLiteral("t-2"));
  if (presenter.switchingTenant()) {
    for (const SidebarPresenter::MenuEntry& e : presenter.userMenuEntries())
      if (e.kind == Kind::tenant) EXPECT_FALSE(e.isEnabled) << "no second switch while one runs";
  }
  ASSERT_TRUE(waitUntil([&] {
    drainMainQueue();
    return !presenter.switchingTenant();
  }));
  presenter.activateUserMenuEntry(-1);
  presenter.activateUserMenuEntry(99);
  EXPECT_FALSE(presenter.isUserMenuOpen()) << "an entry that is not there does nothing";
}

TEST_F(SidebarPresenterTest, TheInboxIsLoadedOncePerTenant) {
  int loads = 0;
  hooks.loadInboxOnce = [&loads] { ++loads; };
  SidebarPresenter presenter(environment(), false, false);
  const auto libraryShown = [&presenter] {
    for (const NavEntries::Entry& entry : presenter.navEntries())
      if (entry.kind == NavEntries::Kind::library) return true;
    return false;
  };
  ASSERT_TRUE(libraryShown());
  libraryShown();
  EXPECT_EQ(loads, 1);
  config->setTenantCode(QStringLiteral("t-2"));
  service->resetForTenantChange();
  drainMainQueue();
  libraryShown();
  libraryShown();
  EXPECT_EQ(loads, 2) << "the new tenant's inbox and badge are asked for once";
}

TEST_F(SidebarPresenterTest, PlaceholderAndUpdateStateWithoutAView) {
  SidebarUpdateStatus status;
  hooks.updateStatus = [&] { return status; };
  SidebarPresenter presenter(environment(), false, false);
  QSignalSpy changes(&presenter, &SidebarPresenter::changed);
  EXPECT_EQ(presenter.placeholder(), SidebarPresenter::Placeholder::noSessions);
  EXPECT_TRUE(presenter.showsPlaceholderHints());
  presenter.setSearchText(QStringLiteral("报表"));
  EXPECT_EQ(changes.size(), 1) << "its own change is announced at once";
  EXPECT_EQ(presenter.placeholderText(), "无匹配结果");
  EXPECT_FALSE(presenter.showsPlaceholderHints());

  const struct {
    const char* name;
    SidebarUpdateStatus status;
    bool banner;
    QString dot;
  } cases[] = {
      {"nothing", {}, false, ""},
      {"available", {true, false, std::nullopt}, false, "orange"},
      {"ready without a version", {true, true, std::nullopt}, false, "blue"},
      {"ready", {false, true, QStringLiteral("2.4.0")}, true, "blue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status = c.status;
    EXPECT_EQ(presenter.showsUpdateBanner(), c.banner);
    EXPECT_EQ(presenter.updateDotColour(), c.dot);
  }
}

}  // namespace
