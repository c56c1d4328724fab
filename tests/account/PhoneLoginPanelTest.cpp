#include "LoginTestBed.h"

#include "account/LoginActionButton.h"
#include "account/PhoneLoginPanel.h"
#include "account/SendCodeButton.h"
#include "core/KeychainManager.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

class PhoneLogin : public LoginTestBed {
 protected:
  void SetUp() override {
    LoginTestBed::SetUp();
    view = makeLoginView(LoginView::LoginTab::phone);
    bindPanel();
  }

  void bindPanel() {
    panel = qobject_cast<PhoneLoginPanel*>(view->panel());
    ASSERT_TRUE(panel);
    phone = panel->findChild<QLineEdit*>(QStringLiteral("phone-field"));
    code = panel->findChild<QLineEdit*>(QStringLiteral("code-field"));
    sendCode = panel->findChild<SendCodeButton*>(QStringLiteral("send-code-button"));
    login = panel->findChild<LoginActionButton*>(QStringLiteral("login-button"));
    error = panel->findChild<QLabel*>(QStringLiteral("error-text"));
  }

  // Keys for ASCII text; other text arrives as an input method would commit it.
  void type(QLineEdit* field, const QString& text) {
    field->clear();
    bool ascii = true;
    for (const QChar ch : text) ascii = ascii && ch.unicode() < 128;
    if (ascii)
      QTest::keyClicks(field, text);
    else
      field->insert(text);
  }

  // Types a valid number, asks for a code and waits for the countdown to start.
  void sendValidCode() {
    fake.onAction("phone_send_code", FakeReply::envelope());
    type(phone, QStringLiteral("138 0013 8000"));
    QTest::mouseClick(sendCode, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->countdown() > 0; }));
  }

  // The error line: the symbol and the text.
  bool errorShown() const { return error->parentWidget()->isVisibleTo(panel); }

  std::unique_ptr<LoginView> view;
  PhoneLoginPanel* panel = nullptr;
  QLineEdit* phone = nullptr;
  QLineEdit* code = nullptr;
  SendCodeButton* sendCode = nullptr;
  LoginActionButton* login = nullptr;
  QLabel* error = nullptr;
};

TEST_F(PhoneLogin, OnlyElevenDigitsStartingWithOneMakeANumber) {
  struct Case {
    const char* typed;
    bool valid;
  };
  const QList<Case> cases = {
      {"13800138000", true},
      {"138 0013-8000", true},
      {"+86 13800138000", false},
      {"23800138000", false},
      {"1380013800", false},
      {"138001380001", false},
      {"１３８００１３８０００", false},
  };
  for (const Case& c : cases) {
    type(phone, QString::fromUtf8(c.typed));
    EXPECT_EQ(panel->isPhoneValid(), c.valid) << c.typed;
    EXPECT_EQ(sendCode->isEnabled(), c.valid) << c.typed;
    EXPECT_EQ(phone->text(), QString::fromUtf8(c.typed)) << "the field keeps what was typed";
  }
}

TEST_F(PhoneLogin, TheCodeFieldOpensWithTheFirstSentCodeAndTheCountdownRunsBackToReady) {
  EXPECT_FALSE(code->isEnabled());
  sendValidCode();
  EXPECT_EQ(fake.requestsFor("phone_send_code").value(0).json(),
            QJsonObject({{"phone", "13800138000"}}));
  EXPECT_TRUE(code->isEnabled());
  EXPECT_EQ(sendCode->text(), QStringLiteral("重新发送(60s)"));
  EXPECT_FALSE(sendCode->isEnabled());

  tickTimers();
  EXPECT_EQ(sendCode->text(), QStringLiteral("重新发送(59s)"));
  for (int i = 0; i < 58; ++i) tickTimers();
  EXPECT_EQ(sendCode->text(), QStringLiteral("重新发送(1s)"));
  tickTimers();
  EXPECT_EQ(sendCode->text(), QStringLiteral("发送验证码"));
  EXPECT_TRUE(sendCode->isEnabled());
  EXPECT_EQ(runningTimers(), 0);
  EXPECT_TRUE(code->isEnabled()) << "the code field stays open after the countdown";
}

TEST_F(PhoneLogin, AFailedSendShowsTheErrorAndLeavesTheButtonReady) {
  EXPECT_FALSE(errorShown());
  fake.onAction("phone_send_code", FakeReply::failure(1, QStringLiteral("发送太频繁")));
  type(phone, QStringLiteral("13800138000"));
  QTest::mouseClick(sendCode, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return panel->errorMessage().has_value(); }));
  EXPECT_EQ(error->text(), QStringLiteral("Server error: 发送太频繁"));
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(panel->countdown(), 0);
  EXPECT_FALSE(code->isEnabled());
  EXPECT_TRUE(sendCode->isEnabled());
  EXPECT_EQ(sendCode->text(), QStringLiteral("发送验证码"));

  QTest::keyClicks(phone, QStringLiteral(" "));
  EXPECT_FALSE(errorShown()) << "an edit removes the error line";
}

TEST_F(PhoneLogin, ACodeOfFiveOrSevenDigitsCannotLogIn) {
  sendValidCode();
  for (const char* typed : {"12345", "1234567"}) {
    type(code, QString::fromLatin1(typed));
    EXPECT_FALSE(login->isEnabled()) << typed;
    EXPECT_TRUE(login->isDimmed()) << typed;
    QTest::keyClick(code, Qt::Key_Return);
  }
  type(code, QStringLiteral("１２３４５６"));
  EXPECT_TRUE(login->isEnabled()) << "full-width digits count";
  // A digit outside the basic plane is one character, not two or none.
  const QString boldOne = QString::fromUcs4(U"\U0001D7CF");
  type(code, boldOne.repeated(5));
  EXPECT_FALSE(login->isEnabled());
  type(code, boldOne.repeated(6));
  EXPECT_TRUE(login->isEnabled());
  EXPECT_TRUE(fake.requestsFor("phone_verify_login").isEmpty());
}

TEST(PhoneLoginDigits, EachCharacterCountsOnceWhenItsFirstScalarIsANumber) {
  // U+1D7CF (a bold digit one) lies outside the basic plane; "1" + U+0301 is one character.
  const QString boldOne = QString::fromUcs4(U"\U0001D7CF");
  const QString accentedOne = QStringLiteral("1\u0301");
  const struct {
    QString typed;
    QString digits;
  } cases[] = {
      {QStringLiteral("138-0013 8000"), QStringLiteral("13800138000")},
      {boldOne + QStringLiteral("x") + boldOne, boldOne + boldOne},
      {QStringLiteral("a") + accentedOne + QStringLiteral("2"), accentedOne + QStringLiteral("2")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PhoneLoginPanel::digits(c.typed), c.digits) << c.typed.toStdString();
}

TEST_F(PhoneLogin, ALoginCompletesTheSignInOnce) {
  sendValidCode();
  fake.onAction("phone_verify_login", FakeReply::envelope(QJsonObject{{"device_id", "dev-7"},
                                                                      {"device_token", "tok-7"},
                                                                      {"user_union_id", "on_7"},
                                                                      {"user_name", "小周"},
                                                                      {"tenant_name", "周记"}}));
  type(code, QStringLiteral("123 456"));
  QTest::mouseClick(login, Qt::LeftButton);
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_TRUE(login->isBusy());
  ASSERT_TRUE(settle([&] { return state->isAuthenticated(); }));

  const QList<RecordedRequest> logins = fake.requestsFor("phone_verify_login");
  ASSERT_EQ(logins.size(), 1);
  EXPECT_EQ(logins[0].json().value("code").toString(), QStringLiteral("123456"));
  EXPECT_FALSE(logins[0].json().contains("tenant_code"));
  EXPECT_EQ(keychain.deviceToken(), QStringLiteral("tok-7"));
  EXPECT_EQ(keychain.deviceId(), QStringLiteral("dev-7"));
  EXPECT_EQ(keychain.userUnionId(), QStringLiteral("on_7"));
  EXPECT_EQ(config->userName(), QStringLiteral("小周"));
  EXPECT_EQ(config->tenantName(), QStringLiteral("周记"));
  EXPECT_EQ(view->selectedTab(), LoginView::LoginTab::phone);
  EXPECT_EQ(phone->text(), QStringLiteral("138 0013 8000"));
}

TEST_F(PhoneLogin, AFailedLoginKeepsTheFormAndTheCountdown) {
  sendValidCode();
  tickTimers();
  fake.onAction("phone_verify_login", FakeReply::json(QJsonArray{1}));
  type(code, QStringLiteral("123456"));
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return panel->errorMessage().has_value(); }));
  EXPECT_EQ(error->text(), QStringLiteral("Invalid response format"));
  EXPECT_TRUE(login->isEnabled());
  EXPECT_EQ(code->text(), QStringLiteral("123456"));
  EXPECT_EQ(sendCode->text(), QStringLiteral("重新发送(59s)"));
  EXPECT_FALSE(state->isAuthenticated());
}

TEST_F(PhoneLogin, LeavingTheTabStopsTheCountdownAndComingBackStartsAfresh) {
  sendValidCode();
  EXPECT_EQ(runningTimers(), 1);
  view->selectTab(LoginView::LoginTab::feishu);
  EXPECT_EQ(runningTimers(), 0);
  view->selectTab(LoginView::LoginTab::phone);
  bindPanel();
  EXPECT_TRUE(phone->text().isEmpty());
  EXPECT_FALSE(code->isEnabled());
  type(phone, QStringLiteral("13800138000"));
  EXPECT_TRUE(sendCode->isEnabled());
  EXPECT_EQ(sendCode->text(), QStringLiteral("发送验证码"));
}

}  // namespace
