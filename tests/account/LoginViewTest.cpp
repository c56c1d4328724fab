#include "AccountGallery.h"
#include "LoginTestBed.h"

#include "account/FeishuLoginPanel.h"
#include "account/LoginTabBar.h"
#include "account/PhoneLoginPanel.h"
#include "account/TenantPickerSheet.h"
#include "core/KeychainManager.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QTest>

namespace {

QImage grab(QWidget& widget) {
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

class LoginWindow : public LoginTestBed {};

TEST_F(LoginWindow, OpensOnTheFeishuTabAndEachTabMakesAFreshPanel) {
  auto view = makeLoginView();
  EXPECT_EQ(view->selectedTab(), LoginView::LoginTab::feishu);
  EXPECT_TRUE(qobject_cast<FeishuLoginPanel*>(view->panel()));

  LoginTabBar* tabs = view->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabCentre(0));
  EXPECT_EQ(view->selectedTab(), LoginView::LoginTab::phone);
  QWidget* phone = view->panel();
  EXPECT_TRUE(qobject_cast<PhoneLoginPanel*>(phone));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabCentre(0));
  EXPECT_EQ(view->panel(), phone) << "the chosen tab keeps its panel";
  EXPECT_EQ(view->panel()->width(), LoginView::cardContentWidth);
}

TEST_F(LoginWindow, ChangingTabSlidesTheHighlightAndFadesTheNewPanelInUnlessMotionIsReduced) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    FakeSystemAppearance appearance(false, reduced);
    LoginView::Collaborators parts = collaborators();
    parts.appearance = &appearance;
    LoginView view(parts);
    view.resize(1100, 760);
    view.show();
    EXPECT_EQ(view.panel()->graphicsEffect(), nullptr) << "the first panel is there at once";
    LoginTabBar* tabs = view.tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabCentre(0));
    QWidget* panel = view.panel();
    if (reduced) {
      EXPECT_FALSE(view.panelTransition());
      EXPECT_EQ(panel->graphicsEffect(), nullptr);
      EXPECT_FALSE(tabs->isSliding());
      EXPECT_EQ(tabs->tilePosition(), 0);
    } else {
      ASSERT_TRUE(view.panelTransition());
      EXPECT_EQ(view.panelTransition()->state(), QAbstractAnimation::Running);
      auto* fade = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
      ASSERT_TRUE(fade);
      EXPECT_LT(fade->opacity(), 1);
      EXPECT_TRUE(tabs->isSliding());
      ASSERT_TRUE(waitUntil([&] { return !view.panelTransition() && !tabs->isSliding(); }));
      EXPECT_EQ(panel->graphicsEffect(), nullptr) << "the finished fade leaves the panel plain";
      EXPECT_EQ(tabs->tilePosition(), 0);
    }
  }
}

TEST_F(LoginWindow, CompleteLoginKeepsWhatTheResultLeavesOut) {
  struct Case {
    const char* name;
    std::optional<QString> tenantName;
    std::optional<QString> avatarURL;
  };
  const QList<Case> cases = {
      {"neither", std::nullopt, std::nullopt},
      {"both", QStringLiteral("新团队"), QStringLiteral("https://cdn.example/a.png")},
  };
  for (const Case& c : cases) {
    config->setTenantName(QStringLiteral("旧团队"));
    config->setUserAvatarURL(QStringLiteral("https://cdn.example/old.png"));
    LoginView::completeLogin(
        OAuthData{QStringLiteral("dev"), QStringLiteral("tok"), QStringLiteral("on_u"),
                  QStringLiteral("小林"), c.avatarURL, c.tenantName},
        collaborators());
    EXPECT_EQ(config->tenantName(), c.tenantName.value_or(QStringLiteral("旧团队"))) << c.name;
    EXPECT_EQ(config->userAvatarURL(),
              c.avatarURL.value_or(QStringLiteral("https://cdn.example/old.png")))
        << c.name;
    EXPECT_EQ(keychain.deviceToken(), QStringLiteral("tok"));
    EXPECT_EQ(keychain.deviceId(), QStringLiteral("dev"));
    EXPECT_EQ(keychain.userUnionId(), QStringLiteral("on_u"));
    EXPECT_EQ(config->userName(), QStringLiteral("小林"));
    ASSERT_TRUE(settle([&] { return state->isAuthenticated(); })) << c.name;
  }
}

// The hook runs before anything of the login is kept, so what it starts sees the app signed out
// and then the sign-in land.
TEST_F(LoginWindow, TheHookBeforeSignInRunsBeforeTheCredentialsAreKept) {
  LoginView::Collaborators withHook = collaborators();
  std::optional<QString> tokenAtHook = QStringLiteral("unset");
  bool signedInAtHook = true;
  withHook.beforeSignIn = [&] {
    tokenAtHook = keychain.deviceToken();
    signedInAtHook = state->isAuthenticated();
  };
  LoginView::completeLogin(OAuthData{QStringLiteral("dev"), QStringLiteral("tok"),
                                     QStringLiteral("on_u"), QStringLiteral("小林"), std::nullopt,
                                     std::nullopt},
                           withHook);
  EXPECT_EQ(tokenAtHook, std::nullopt);
  EXPECT_FALSE(signedInAtHook);
  EXPECT_EQ(keychain.deviceToken(), QStringLiteral("tok"));
  ASSERT_TRUE(settle([&] { return state->isAuthenticated(); }));
}

// The card stays white with dark text in dark mode; only the area around it follows the
// window background. The two renders go to <build>/gallery for a look.
TEST_F(LoginWindow, TheCardStaysLightInDarkMode) {
  ThemeManager& theme = ThemeManager::shared();
  const ThemeMode before = theme.themeMode();
  QList<QImage> renders;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme.setThemeMode(mode);
    auto view = makeLoginView();
    view->resize(1280, 800);
    QApplication::processEvents();
    const QImage image = grab(*view);
    const QString name = mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_TRUE(
        saveAccountPicture(image, QStringLiteral("login-window-") + name + QStringLiteral(".png")));
    renders.append(image);

    QWidget* card = view->findChild<QWidget*>(QStringLiteral("login-card"));
    ASSERT_TRUE(card);
    const QPoint inCard = card->mapTo(view.get(), QPoint(24, card->height() / 2));
    EXPECT_EQ(image.pixelColor(inCard * 2), QColor(Qt::white)) << name.toStdString();
  }
  // The area right of the card follows the appearance; the brand panel does not.
  const QPoint area(2 * 1270, 2 * 20);
  EXPECT_NE(renders[0].pixelColor(area), renders[1].pixelColor(area));
  EXPECT_EQ(renders[0].pixelColor(QPoint(40, 40)), renders[1].pixelColor(QPoint(40, 40)));
  theme.setThemeMode(before);
}

}  // namespace

namespace {

// The other faces of the login window and the tenant picker, in both appearances, into
// <build>/gallery for a look (and VELTO_SCREENSHOT_DIR when set).
TEST_F(LoginWindow, GalleryOfThePanelsAndThePicker) {
  ThemeManager& theme = ThemeManager::shared();
  const ThemeMode before = theme.themeMode();
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme.setThemeMode(mode);
    const QString suffix =
        mode == ThemeMode::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

    auto phone = makeLoginView(LoginView::LoginTab::phone);
    QApplication::processEvents();
    EXPECT_TRUE(saveAccountPicture(grab(*phone), QStringLiteral("login-phone") + suffix));

    auto feishu = makeLoginView();
    qrLogin->setQrImage(FeishuQRLoginManager::makeQRCodeImage(QStringLiteral("https://x.example")));
    qrLogin->setStatus(FeishuQRLoginStatus::waitingForScan(
        QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch() + 95'000)));
    QApplication::processEvents();
    EXPECT_TRUE(saveAccountPicture(grab(*feishu), QStringLiteral("login-qr") + suffix));
    feishu.reset();

    TenantPickerSheet sheet({{QStringLiteral("acme"), QStringLiteral("艾克米科技")},
                             {QStringLiteral("north"), QStringLiteral("北方事业部")}},
                            QStringLiteral("north"), {}, {}, theme);
    sheet.show();
    QApplication::processEvents();
    EXPECT_TRUE(saveAccountPicture(grab(sheet), QStringLiteral("tenant-picker") + suffix));
  }
  theme.setThemeMode(before);
}

}  // namespace
