#include "AppServicesTestBed.h"

#include "account/LoginActionButton.h"
#include "account/LoginView.h"
#include "account/PhoneLoginPanel.h"
#include "account/SendCodeButton.h"
#include "account/TenantPickerPresenter.h"
#include "account/TenantPickerSheet.h"
#include "app/MainWindowFrame.h"
#include "state/AppState.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

namespace {

class MainWindowFrameTest : public AppServicesTestBed {};

// A signed-out start shows the login window on the Feishu tab; a phone login against the
// service signs in, swaps in the content and brings up the picker of the user's two teams.
TEST_F(MainWindowFrameTest, APhoneLoginReplacesTheLoginWindowAndOffersTheTeams) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  fake.onAction("phone_send_code", FakeReply::envelope());
  fake.onAction("phone_verify_login", FakeReply::envelope(QJsonObject{{"device_id", "dev-1"},
                                                                      {"device_token", "tok-1"},
                                                                      {"user_union_id", "on_1"},
                                                                      {"user_name", "小王"}}));
  fake.onAction(
      "tenant_list",
      FakeReply::envelope(QJsonObject{
          {"tenants", QJsonArray{QJsonObject{{"tenant_code", "a"}, {"tenant_name", "甲"}},
                                 QJsonObject{{"tenant_code", "b"}, {"tenant_name", "乙"}}}}}));

  QMainWindow window;
  MainWindowFrame frame(app, window);
  window.resize(1280, 800);
  window.show();
  auto* login = qobject_cast<LoginView*>(window.centralWidget());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->selectedTab(), LoginView::LoginTab::feishu);

  login->selectTab(LoginView::LoginTab::phone);
  QWidget* panel = login->panel();
  QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("phone-field")),
                   QStringLiteral("13800138000"));
  QTest::mouseClick(panel->findChild<SendCodeButton*>(QStringLiteral("send-code-button")),
                    Qt::LeftButton);
  auto* code = panel->findChild<QLineEdit*>(QStringLiteral("code-field"));
  ASSERT_TRUE(waitUntil([&] { return code->isEnabled(); }));
  QTest::keyClicks(code, QStringLiteral("246810"));
  QTest::mouseClick(panel->findChild<LoginActionButton*>(QStringLiteral("login-button")),
                    Qt::LeftButton);

  ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }));
  EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("main-content"));
  ASSERT_TRUE(waitUntil([&] { return frame.tenantPicker().sheet() != nullptr; }));
  EXPECT_EQ(frame.tenantPicker().sheet()->selectedCode(), QStringLiteral("a"));
}

}  // namespace
