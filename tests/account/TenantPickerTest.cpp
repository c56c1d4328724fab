#include "LoginTestBed.h"

#include "account/LoginActionButton.h"
#include "account/TenantPickerPresenter.h"
#include "account/TenantPickerRow.h"
#include "account/TenantPickerSheet.h"
#include "platform/SharedNetworkSession.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

namespace {

const QList<Tenant> kThree = {{QStringLiteral("a"), QStringLiteral("甲")},
                              {QStringLiteral("b"), QStringLiteral("乙")},
                              {QStringLiteral("c"), QStringLiteral("丙")}};

FakeReply tenantList(const QList<Tenant>& tenants) {
  QJsonArray list;
  for (const Tenant& tenant : tenants)
    list.append(QJsonObject{{"tenant_code", tenant.code}, {"tenant_name", tenant.name}});
  return FakeReply::envelope(QJsonObject{{"tenants", list}});
}

class TenantPicker : public LoginTestBed {
 protected:
  void SetUp() override {
    LoginTestBed::SetUp();
    window.resize(900, 700);
    window.show();
    presenter = std::make_unique<TenantPickerPresenter>(*state, *client, *config, *settings,
                                                        ThemeManager::shared(), &window);
  }
  // Counts the tenant-list replies the client has taken in (and handed on) so far.
  void countTenantListReplies() {
    counting = QObject::connect(&sharedNetworkSession(), &QNetworkAccessManager::finished,
                                [this](QNetworkReply* reply) {
                                  if (reply->url().query().contains("action=tenant_list"))
                                    ++tenantListReplies;
                                });
  }
  void TearDown() override {
    QObject::disconnect(counting);
    presenter.reset();
    LoginTestBed::TearDown();
  }
  // Signs in `user` with `token`, as a login does before the check runs.
  void signIn(const QString& user, const QString& token) {
    config->setUserUnionId(user);
    client->setCachedToken(token);
    state->setIsAuthenticated(true);
  }

  QWidget window;
  std::unique_ptr<TenantPickerPresenter> presenter;
  QMetaObject::Connection counting;
  int tenantListReplies = 0;
};

TEST_F(TenantPicker, TheCurrentCodePreselectsItsEntryElseTheFirst) {
  struct Case {
    const char* name;
    QList<Tenant> tenants;
    std::optional<QString> current;
    std::optional<QString> selected;
  };
  const QList<Case> cases = {
      {"third", kThree, QStringLiteral("c"), QStringLiteral("c")},
      {"absent", kThree, std::nullopt, QStringLiteral("a")},
      {"empty", kThree, QString(), QStringLiteral("a")},
      {"not listed", kThree, QStringLiteral("z"), QStringLiteral("a")},
      {"no tenants", {}, QStringLiteral("a"), std::nullopt},
  };
  for (const Case& c : cases) {
    TenantPickerSheet sheet(c.tenants, c.current, {}, {}, ThemeManager::shared());
    EXPECT_EQ(sheet.selectedCode(), c.selected) << c.name;
    EXPECT_EQ(sheet.confirmButton()->isEnabled(), c.selected.has_value()) << c.name;
    EXPECT_EQ(sheet.confirmButton()->isDimmed(), !c.selected.has_value()) << c.name;
    for (TenantPickerRow* row : sheet.rows())
      EXPECT_EQ(row->isChosen(), row->tenant().code == c.selected) << c.name;
  }
}

TEST_F(TenantPicker, AChangeOfChoiceEasesTheRowUnlessMotionIsReduced) {
  const ThemeManager& theme = ThemeManager::shared();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    FakeSystemAppearance appearance(false, reduced);
    TenantPickerRow row(kThree[0], theme, nullptr, &appearance);
    row.resize(row.sizeHint());
    row.show();
    row.setChosen(true);
    if (reduced) {
      EXPECT_FALSE(row.isEasing());
    } else {
      EXPECT_TRUE(row.isEasing());
      EXPECT_LT(row.chosenLevel(), 1);
      ASSERT_TRUE(waitUntil([&] { return !row.isEasing(); }));
    }
    EXPECT_EQ(row.chosenLevel(), 1);
  }
  // The choice a sheet opens with is there at once.
  TenantPickerSheet sheet(kThree, QStringLiteral("b"), {}, {}, theme);
  EXPECT_EQ(sheet.rows()[1]->chosenLevel(), 1);
  EXPECT_FALSE(sheet.rows()[1]->isEasing());
}

TEST_F(TenantPicker, ConfirmReportsTheChosenEntryOnceAndEscapeDoesNotClose) {
  QStringList reports;
  int logouts = 0;
  TenantPickerSheet sheet(
      kThree, std::nullopt,
      [&](const QString& code, const QString& name) {
        reports.append(code + QLatin1Char('/') + name);
      },
      [&] { ++logouts; }, ThemeManager::shared());
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  QTest::mouseClick(sheet.rows()[1], Qt::LeftButton);
  EXPECT_EQ(sheet.selectedCode(), QStringLiteral("b"));
  EXPECT_TRUE(reports.isEmpty()) << "choosing reports nothing";
  QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
  EXPECT_EQ(reports, QStringList{QStringLiteral("b/乙")});

  QTest::keyClick(&sheet, Qt::Key_Escape);
  sheet.close();
  EXPECT_TRUE(sheet.isVisible());
  QTest::mouseClick(sheet.logoutButton(), Qt::LeftButton);
  EXPECT_EQ(logouts, 1);
  EXPECT_TRUE(sheet.isVisible()) << "the presenter closes the sheet";
}

TEST_F(TenantPicker, TheCheckAsksOnlyWithoutACompletedPickAndWithoutATenantCode) {
  fake.onAction("tenant_list", tenantList(kThree));
  struct Case {
    const char* name;
    bool completed;
    std::optional<QString> tenantCode;
    bool asks;
  };
  const QList<Case> cases = {
      {"completed", true, std::nullopt, false},
      {"tenant code", false, QStringLiteral("acme"), false},
      {"blank code", false, QStringLiteral(" \t"), true},
  };
  for (const Case& c : cases) {
    settings->setValue(TenantPickerPresenter::completedKey, c.completed);
    config->setTenantCode(c.tenantCode);
    presenter->maybeShowTenantPicker();
    EXPECT_EQ(presenter->isInFlight(), c.asks) << c.name;
  }
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(settle([&] { return presenter->sheet() != nullptr; }));
  EXPECT_EQ(fake.requestsFor("tenant_list").size(), 1) << "one request while one is in flight";
  presenter->maybeShowTenantPicker();
  EXPECT_FALSE(presenter->isInFlight()) << "none while the sheet shows";
}

TEST_F(TenantPicker, OneTenantIsSwitchedToWithoutASheet) {
  fake.onAction("tenant_list", tenantList({kThree[1]}));
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(
      settle([&] { return settings->value(TenantPickerPresenter::completedKey).toBool(); }));
  EXPECT_FALSE(presenter->sheet());
  EXPECT_EQ(config->tenantCode(), QStringLiteral("b"));
  EXPECT_FALSE(state->isSwitchingTenant());
}

TEST_F(TenantPicker, AChoiceSwitchesTheTenantAndIsNotAskedAgain) {
  fake.onAction("tenant_list", tenantList(kThree));
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(settle([&] { return presenter->sheet() != nullptr; }));
  TenantPickerSheet* sheet = presenter->sheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QTest::mouseClick(sheet->rows()[2], Qt::LeftButton);
  QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(config->tenantCode(), QStringLiteral("c"));
  EXPECT_EQ(config->tenantName(), QStringLiteral("丙"));
  ASSERT_TRUE(settle([&] { return !presenter->sheet(); })) << "closed once the switch is done";
  EXPECT_FALSE(state->isSwitchingTenant());
  EXPECT_TRUE(settings->value(TenantPickerPresenter::completedKey).toBool());

  config->setTenantCode(std::nullopt);
  presenter->maybeShowTenantPicker();
  EXPECT_EQ(fake.requestsFor("tenant_list").size(), 1);
}

TEST_F(TenantPicker, SigningOutClosesTheSheetAndForgetsTheCompletedPick) {
  fake.onAction("tenant_list", tenantList(kThree));
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(settle([&] { return presenter->sheet() != nullptr; }));
  QTest::mouseClick(presenter->sheet()->logoutButton(), Qt::LeftButton);
  EXPECT_FALSE(presenter->sheet());
  EXPECT_FALSE(settings->contains(TenantPickerPresenter::completedKey));
}

// Review A1-3, F1: a tenant list asked for before a sign-out is the signed-out user's. It
// neither switches the next user's tenant nor marks the pick completed, and the next user's
// check sends a request of its own instead of waiting for it.
TEST_F(TenantPicker, AListAskedForBeforeASignOutIsNotTheNextUsers) {
  struct Case {
    const char* name;
    QList<Tenant> previousUsersList;
  };
  const QList<Case> cases = {
      {"one tenant, switched to without a sheet",
       {{QStringLiteral("a-only"), QStringLiteral("甲")}}},
      {"several tenants, a sheet", {kThree[0], kThree[1]}},
  };
  countTenantListReplies();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype asked = fake.requestsFor("tenant_list").size();
    tenantListReplies = 0;
    // The previous user's list comes late; the next user's has three entries.
    FakeReply late = tenantList(c.previousUsersList);
    late.withDelay(std::chrono::milliseconds(300));
    fake.onAction("tenant_list", [late](const RecordedRequest& request) {
      return request.header("Authorization") == "Bearer token-a" ? late : tenantList(kThree);
    });
    signIn(QStringLiteral("user-a"), QStringLiteral("token-a"));
    presenter->maybeShowTenantPicker();
    ASSERT_TRUE(presenter->isInFlight());
    ASSERT_TRUE(fake.waitForAction("tenant_list", asked + 1));

    state->logout();
    ASSERT_TRUE(settle([&] { return !state->isAuthenticated(); }));
    EXPECT_FALSE(presenter->isInFlight()) << "the mark was the previous user's";
    config->setTenantCode(std::nullopt);
    signIn(QStringLiteral("user-b"), QStringLiteral("token-b"));
    presenter->maybeShowTenantPicker();
    EXPECT_TRUE(presenter->isInFlight());
    EXPECT_TRUE(fake.waitForAction("tenant_list", asked + 2))
        << "the next user's check asks itself";
    // Every list asked for has come back, the previous user's last.
    ASSERT_TRUE(settle(
        [&] { return tenantListReplies == fake.requestsFor("tenant_list").size() - asked; }));

    EXPECT_EQ(config->tenantCode(), std::nullopt);
    EXPECT_FALSE(settings->contains(TenantPickerPresenter::completedKey));
    EXPECT_FALSE(presenter->isInFlight());
    ASSERT_TRUE(presenter->sheet());
    EXPECT_EQ(presenter->sheet()->rows().size(), kThree.size()) << "the next user's list";
    QTest::mouseClick(presenter->sheet()->logoutButton(), Qt::LeftButton);
    ASSERT_FALSE(presenter->sheet());
  }
}

TEST_F(TenantPicker, ASheetOfAUserWhoSignedOutIsClosedAndChoosesNothing) {
  fake.onAction("tenant_list", tenantList(kThree));
  signIn(QStringLiteral("user-a"), QStringLiteral("token-a"));
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(settle([&] { return presenter->sheet() != nullptr; }));
  QPointer<TenantPickerSheet> sheet = presenter->sheet();
  state->logout();
  EXPECT_FALSE(presenter->sheet());
  ASSERT_TRUE(settle([&] { return sheet.isNull() || !sheet->isVisible(); }));
  EXPECT_EQ(config->tenantCode(), std::nullopt);
  EXPECT_FALSE(settings->contains(TenantPickerPresenter::completedKey));
}

TEST_F(TenantPicker, ASignOutDuringTheSwitchToTheOneTenantMarksNothingCompleted) {
  fake.onAction("tenant_list", tenantList({kThree[1]}));
  // The switch lasts until the tenant's configuration has come.
  FakeReply slow = FakeReply::envelope(QJsonObject{});
  slow.withDelay(std::chrono::milliseconds(300));
  fake.on("GET", "/client/feature-config", slow);
  signIn(QStringLiteral("user-a"), QStringLiteral("token-a"));
  presenter->maybeShowTenantPicker();
  ASSERT_TRUE(settle([&] { return state->isSwitchingTenant(); }));
  state->logout();
  ASSERT_TRUE(settle([&] { return !state->isSwitchingTenant(); }));
  EXPECT_FALSE(settings->contains(TenantPickerPresenter::completedKey));
}

}  // namespace
