#include "LoginTestBed.h"

#include "account/CountdownBadge.h"
#include "account/FeishuLoginPanel.h"
#include "account/FeishuQRCodeView.h"
#include "account/LoginActionButton.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using Kind = FeishuQRLoginStatus::Kind;

const QString kPanelStartPath = QStringLiteral("/api/native/lark_qr/start");
const QString kPanelPollPath = QStringLiteral("/api/native/lark_qr/poll");

FakeReply panelQRStart(const QString& sessionId, int expiresIn = 300) {
  return FakeReply::envelope(QJsonObject{{"session_id", sessionId},
                                         {"verification_url", "https://open.feishu.example/qr"},
                                         {"expires_in", expiresIn}});
}

class FeishuLogin : public LoginTestBed {
 protected:
  void SetUp() override {
    LoginTestBed::SetUp();
    fake.on("GET", kPanelPollPath, FakeReply::envelope(QJsonObject{{"status", "pending"}}));
    view = makeLoginView();
    panel = qobject_cast<FeishuLoginPanel*>(view->panel());
    ASSERT_TRUE(panel);
    field = panel->findChild<QLineEdit*>(QStringLiteral("tenant-code-field"));
    button = panel->findChild<LoginActionButton*>(QStringLiteral("qr-button"));
  }

  // Types `code`, presses the button and waits for the QR code.
  [[nodiscard]] bool showQRCode(const QString& code) {
    QTest::keyClicks(field, code);
    QTest::mouseClick(button, Qt::LeftButton);
    return waitUntil([&] { return qrLogin->status().kind() == Kind::waitingForScan; });
  }

  CountdownBadge* badge() const {
    return panel->findChild<CountdownBadge*>(QStringLiteral("countdown-badge"));
  }
  bool fieldShown() const { return field->isVisibleTo(panel); }

  std::unique_ptr<LoginView> view;
  FeishuLoginPanel* panel = nullptr;
  QLineEdit* field = nullptr;
  LoginActionButton* button = nullptr;
};

TEST_F(FeishuLogin, EachStatusShowsItsParts) {
  struct Case {
    FeishuQRLoginStatus status;
    bool field;
    bool button;
    QString title;
    const char* qrPart;  // the object shown in the QR area, if any
  };
  const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch() + 120'000);
  const QList<Case> cases = {
      {FeishuQRLoginStatus::idle(), true, true, QStringLiteral("获取二维码"), nullptr},
      {FeishuQRLoginStatus::loading(), true, true, QStringLiteral("获取中…"), "fetching"},
      {FeishuQRLoginStatus::waitingForScan(expiry), false, true, QStringLiteral("刷新二维码"),
       "countdown-badge"},
      {FeishuQRLoginStatus::scanning(), false, false, QString(), "confirming"},
      {FeishuQRLoginStatus::success(), false, false, QString(), nullptr},
      {FeishuQRLoginStatus::failed(QStringLiteral("企业代码不存在")), true, true,
       QStringLiteral("重新获取"), "qr-failure"},
      {FeishuQRLoginStatus::expired(), true, true, QStringLiteral("刷新二维码"), "qr-expired"},
  };
  for (const Case& c : cases) {
    qrLogin->setStatus(c.status);
    const std::string name = FeishuLoginPanel::buttonTitle(c.status).toStdString() +
                             std::to_string(int(c.status.kind()));
    EXPECT_EQ(fieldShown(), c.field) << name;
    EXPECT_EQ(button->isVisibleTo(panel), c.button) << name;
    if (c.button) {
      EXPECT_EQ(button->text(), c.title) << name;
    }
    const QString part = c.qrPart ? QString::fromLatin1(c.qrPart) : QString();
    if (part == QLatin1String("fetching") || part == QLatin1String("confirming")) {
      const auto views = panel->findChildren<FeishuQRCodeView*>();
      const bool found = std::any_of(views.begin(), views.end(), [&](FeishuQRCodeView* view) {
        return view->look() == (part == QLatin1String("fetching")
                                    ? FeishuQRCodeView::Look::fetching
                                    : FeishuQRCodeView::Look::confirming);
      });
      EXPECT_TRUE(found) << name;
    } else if (!part.isEmpty()) {
      EXPECT_TRUE(panel->findChild<QWidget*>(part)) << name;
    }
  }
  qrLogin->setStatus(FeishuQRLoginStatus::failed(QStringLiteral("企业代码不存在")));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("qr-failure"))->text(),
            QStringLiteral("企业代码不存在"));
}

TEST_F(FeishuLogin, AnEmptyOrBlankCodeStartsNothing) {
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(button->isDimmed());
  QTest::keyClicks(field, QStringLiteral(" \t "));
  EXPECT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(qrLogin->status().kind(), Kind::idle);
}

TEST_F(FeishuLogin, TheCodeIsSentAndStoredTrimmedAndTheScanSignsIn) {
  fake.on("POST", kPanelStartPath, panelQRStart(QStringLiteral("s1")));
  ASSERT_TRUE(showQRCode(QStringLiteral("  acme\t")));
  EXPECT_EQ(fake.requests().value(0).json().value("tenant_code").toString(),
            QStringLiteral("acme"));
  ASSERT_TRUE(badge());
  EXPECT_FALSE(fieldShown());

  fake.on("GET", kPanelPollPath,
          FakeReply::envelope(QJsonObject{{"status", "success"},
                                          {"device_token", "tok-q"},
                                          {"device_id", "dev-q"},
                                          {"user_union_id", "on_q"},
                                          {"user_name", "小飞"}}));
  ASSERT_TRUE(settle([&] {
    advance(2s);
    return state->isAuthenticated();
  }));
  EXPECT_EQ(config->tenantCode(), QStringLiteral("acme"));
  EXPECT_EQ(keychain.deviceToken(), QStringLiteral("tok-q"));
}

TEST_F(FeishuLogin, TheBadgeCountsWholeSecondsAndTurnsOrangeAtThirty) {
  struct Case {
    qint64 leftMSecs;
    QString text;
    bool orange;
    bool reported;
  };
  const QList<Case> cases = {
      {31'000, QStringLiteral("31s"), false, false},  {30'999, QStringLiteral("30s"), true, false},
      {1'000, QStringLiteral("1s"), true, false},     {900, QStringLiteral("已过期"), true, true},
      {-5'000, QStringLiteral("已过期"), true, true},
  };
  for (const Case& c : cases) {
    int reports = 0;
    CountdownBadge badge(
        QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch() + c.leftMSecs),
        [&] { ++reports; }, clock, [](auto, auto) {});
    badge.show();
    EXPECT_EQ(badge.text(), c.text) << c.leftMSecs;
    EXPECT_EQ(badge.textColor() != QColor(Qt::white), c.orange) << c.leftMSecs;
    EXPECT_EQ(reports, c.reported ? 1 : 0) << c.leftMSecs;
    badge.tick();
    EXPECT_LE(reports, 1) << "expiry is reported once";
  }
}

TEST_F(FeishuLogin, AnExpiredWaitingCodeReturnsToIdleButARefreshedOneIsNotCancelledByItsOldBadge) {
  fake.on("POST", kPanelStartPath,
          {panelQRStart(QStringLiteral("s1"), 10), panelQRStart(QStringLiteral("s2"), 60)});
  ASSERT_TRUE(showQRCode(QStringLiteral("acme")));
  EXPECT_EQ(badge()->text(), QStringLiteral("10s"));

  // Refresh five seconds in: the new code's badge owns the countdown.
  advance(5s);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return qrLogin->status().kind() == Kind::waitingForScan && badge() &&
           badge()->text() == QStringLiteral("60s");
  }));
  advance(6s);
  EXPECT_EQ(qrLogin->status().kind(), Kind::waitingForScan) << "the old code's expiry passed";

  advance(60s);
  EXPECT_EQ(qrLogin->status().kind(), Kind::idle);
  EXPECT_TRUE(fieldShown());
  EXPECT_EQ(field->text(), QStringLiteral("acme"));
  EXPECT_EQ(button->text(), QStringLiteral("获取二维码"));
}

TEST_F(FeishuLogin, LeavingTheTabStopsTheLoginAndComingBackShowsAnEmptyIdlePanel) {
  fake.on("POST", kPanelStartPath, panelQRStart(QStringLiteral("s1")));
  ASSERT_TRUE(showQRCode(QStringLiteral("acme")));
  view->selectTab(LoginView::LoginTab::phone);
  EXPECT_EQ(qrLogin->status().kind(), Kind::idle);
  view->selectTab(LoginView::LoginTab::feishu);
  auto* fresh = view->panel()->findChild<QLineEdit*>(QStringLiteral("tenant-code-field"));
  EXPECT_TRUE(fresh->text().isEmpty());
  EXPECT_TRUE(fresh->isVisibleTo(view->panel()));
}

TEST_F(FeishuLogin, ALeftOverSuccessShowsIdle) {
  view.reset();
  qrLogin->setStatus(FeishuQRLoginStatus::success());
  view = makeLoginView();
  EXPECT_EQ(qrLogin->status().kind(), Kind::idle);
}

}  // namespace
