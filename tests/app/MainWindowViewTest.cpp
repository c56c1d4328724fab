// The main window's content on the app's services against the fake service: the login view
// while signed out, the working layout and the tenant picker once signed in, the main area
// following the app state.
#include "AppServicesTestBed.h"

#include "account/LoginActionButton.h"
#include "account/LoginView.h"
#include "account/PhoneLoginPanel.h"
#include "account/SendCodeButton.h"
#include "account/TenantPickerPresenter.h"
#include "account/TenantPickerSheet.h"
#include "account/UsageCenterView.h"
#include "app/AppMenuCommands.h"
#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/KeyringNoticeCard.h"
#include "app/LoginUpdateBanner.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/SidePanelServices.h"
#include "app/UpdateReadyBanner.h"
#include "app/ViewPlaceholder.h"
#include "app/WebInteractionBlocker.h"
#include "app/launch/LoginScreen.h"
#include "app/launch/MainWindowFrame.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/ui/ChatHeaderBar.h"
#include "diagnostics/UpdateCheckService.h"
#include "features/preview/FilePreviewHosts.h"
#include "platform/Clock.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/SettingsStore.h"
#include "sidebar/CapabilityRow.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "state/FeatureConfig.h"
#include "state/FeatureKey.h"
#include "support/FakeReply.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/ThemeManager.h"
#include "ui/WindowControls.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelStrip.h"
#include "web/sidepanel/SidePanelTabBar.h"
#include "web/sidepanel/SidePanelTabBody.h"
#include "workspace/skills/SkillStoreView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

class MainWindowViewTest : public AppServicesTestBed {
 protected:
  // Signed in, as the window builds its working layout only then.
  AppServices& signedInServices() {
    AppServices& app = wiredServices();
    app.state().setIsAuthenticated(true);
    return app;
  }

  // The names of the views in the split view, left to right.
  static QStringList paneViews(const MainWindowView& view) {
    QStringList names;
    const QSplitter* split = view.splitView();
    for (int pane = 0; pane < split->count(); ++pane) {
      QWidget* holder = split->widget(pane);
      if (qobject_cast<ViewPlaceholder*>(holder) || holder->objectName() == "SidebarView") {
        names << holder->objectName();
        continue;
      }
      for (QWidget* widget : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<ViewPlaceholder*>(widget) || qobject_cast<UsageCenterView*>(widget) ||
            qobject_cast<ChatColumnView*>(widget) || qobject_cast<SidePanelSplit*>(widget) ||
            qobject_cast<FilePreviewSplit*>(widget) || widget->objectName() == "SettingsPageView")
          names << widget->objectName();
    }
    return names;
  }

  // The launch's login screen in `frame`, shown.
  static void showLaunchScreen(AppServices& app, MainWindowFrame& frame) {
    frame.setContent(new LoginScreen(
        {app.state(), app.config(), app.keychain(), app.client(), app.qrLogin(), Clock::system()},
        &frame));
    frame.resize(1100, 720);
    frame.show();
  }

  // The window in both themes, as PNGs in the working folder (the build tree) to be looked at.
  static void saveInBothThemes(AppServices& app, QWidget& window, const QString& name) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      app.theme().setThemeMode(mode);
      QApplication::processEvents();
      window.grab().save(name + (mode == ThemeMode::light ? "-light.png" : "-dark.png"));
    }
    app.theme().setThemeMode(ThemeMode::light);
  }

  // The service's answers to a phone login: the code sent, then the signed-in user.
  void servePhoneLogin() {
    fake.onAction("phone_send_code", FakeReply::envelope());
    fake.onAction("phone_verify_login", FakeReply::envelope(QJsonObject{{"device_id", "dev-1"},
                                                                        {"device_token", "tok-1"},
                                                                        {"user_union_id", "on_1"},
                                                                        {"user_name", "小王"}}));
  }

  // Types a phone number and its code, then presses the login button, or Return in the code
  // field when `byReturn`.
  static void signInByPhone(LoginView& login, bool byReturn = false) {
    login.selectTab(LoginView::LoginTab::phone);
    QWidget* panel = login.panel();
    QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("phone-field")),
                     QStringLiteral("13800138000"));
    QTest::mouseClick(panel->findChild<SendCodeButton*>(QStringLiteral("send-code-button")),
                      Qt::LeftButton);
    auto* code = panel->findChild<QLineEdit*>(QStringLiteral("code-field"));
    ASSERT_TRUE(waitUntil([&] { return code->isEnabled(); }));
    code->setFocus();
    QTest::keyClicks(code, QStringLiteral("246810"));
    if (byReturn)
      QTest::keyClick(code, Qt::Key_Return);
    else
      QTest::mouseClick(panel->findChild<LoginActionButton*>(QStringLiteral("login-button")),
                        Qt::LeftButton);
  }
};

// A signed-out start shows the login view on the Feishu tab and nothing under it; a phone login
// against the service signs in, builds the chat with the sidebar and brings up the picker of the
// user's two teams.
TEST_F(MainWindowViewTest, APhoneLoginReplacesTheLoginViewAndOffersTheTeams) {
  AppServices& app = wiredServices();
  servePhoneLogin();
  fake.onAction(
      "tenant_list",
      FakeReply::envelope(QJsonObject{
          {"tenants", QJsonArray{QJsonObject{{"tenant_code", "a"}, {"tenant_name", "甲"}},
                                 QJsonObject{{"tenant_code", "b"}, {"tenant_name", "乙"}}}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  LoginView* login = view.loginView();
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->isVisible());
  EXPECT_EQ(login->selectedTab(), LoginView::LoginTab::feishu);
  EXPECT_TRUE(view.loginUpdateBanner());
  // Nothing under the login view: the working layout waits for the sign-in.
  EXPECT_EQ(view.splitView(), nullptr);

  signInByPhone(*login);
  ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }));
  EXPECT_EQ(view.loginView(), nullptr);
  ASSERT_TRUE(view.updateReadyBanner());
  EXPECT_FALSE(view.updateReadyBanner()->isVisible()) << "no update: nothing over the chat";
  // The web chat needs the web engine, which these tests do not start: the native chat stays.
  EXPECT_EQ(view.mainAreaRow(), 16);
  EXPECT_EQ(paneViews(view), (QStringList{"SidebarView", "ChatPanelView", "SidePanelSplit"}));
  ASSERT_TRUE(waitUntil([&] { return view.tenantPicker().sheet() != nullptr; }));
  EXPECT_EQ(view.tenantPicker().sheet()->selectedCode(), QStringLiteral("a"));

  // Signing out brings the login view back, with its update pill, in place of the working layout.
  app.state().logout();
  ASSERT_TRUE(view.loginView());
  EXPECT_TRUE(view.loginUpdateBanner());
  EXPECT_EQ(view.updateReadyBanner(), nullptr);
  EXPECT_EQ(view.splitView(), nullptr);
}

// With no Secret Service (no session bus at all) the sign-in holds for this run only: the
// window's notice strip says so after the sign-in, naming the package that brings a keyring,
// below the working layout rather than over it, and 知道了 puts it away for the run.
TEST_F(MainWindowViewTest, WithNoSecretServiceTheWindowSaysTheSignInLastsThisRun) {
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus");
  QTemporaryDir scratch;
  credentialStore = [&scratch] {
    return std::make_unique<KeychainCredentialStore>(
        QStringLiteral("VeltoTest"), std::chrono::seconds(2), [](const QString&) {},
        scratch.filePath(QStringLiteral("removals.json")));
  };
  AppServices& app = wiredServices();
  servePhoneLogin();
  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  signInByPhone(*view.loginView());
  ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }));
  ASSERT_TRUE(waitUntil([&] { return view.keyringNotice() && view.keyringNotice()->isVisible(); },
                        std::chrono::seconds(10)));
  KeyringNoticeCard& notice = *view.keyringNotice();
  EXPECT_TRUE(notice.text()->text().contains("gnome-keyring"));
  const QRect card(notice.mapTo(&view, QPoint()), notice.size());
  EXPECT_FALSE(
      card.intersects(QRect(view.splitView()->mapTo(&view, QPoint()), view.splitView()->size())))
      << "the notice lies under the working layout, not over it";
  EXPECT_TRUE(view.rect().contains(card));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app.theme().setThemeMode(mode);
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(window.grab().toImage(), mode == ThemeMode::light
                                                            ? "keyring-notice-light.png"
                                                            : "keyring-notice-dark.png"));
  }
  app.theme().setThemeMode(ThemeMode::light);
  QTest::mouseClick(notice.dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(notice.isVisible());
  EXPECT_EQ(view.splitView()->mapTo(&view, QPoint()).y() + view.splitView()->height(),
            view.height())
      << "the working layout takes the room again";
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// The update cards lie in the strip at the window's foot: the open centre's top, the skill
// centre's tab bar, stays uncovered while a card shows.
TEST_F(MainWindowViewTest, AnUpdateCardLeavesTheOpenCentresTopUncovered) {
  UpdateCheckService updater;
  updater.setUpdateReady(true);
  updater.setStagedVersion(QStringLiteral("9.9.0"));
  updater.setReleaseNotes(QStringLiteral("# v9.9.0\n- 修复"));
  AppServices& app = signedInServices();
  MainWindow window(app, updater, true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  app.state().setShowingSkillStore(true);
  QApplication::processEvents();
  auto* centre = view.splitView()->findChild<SkillStoreView*>();
  ASSERT_TRUE(centre);
  UpdateReadyBanner* banner = view.updateReadyBanner();
  ASSERT_TRUE(banner);
  ASSERT_EQ(banner->card(), UpdateReadyBanner::Card::ready);
  ASSERT_TRUE(banner->isVisible());
  const QRect card(banner->mapTo(&view, QPoint()), banner->size());
  const QList<QWidget*> segments = centre->findChildren<QWidget*>(QStringLiteral("segment"));
  ASSERT_FALSE(segments.isEmpty());
  for (QWidget* top : segments + QList<QWidget*>{centre}) {
    const QRect shown(top->mapTo(&view, QPoint()), top->size());
    EXPECT_FALSE(card.intersects(shown)) << top->objectName().toStdString();
  }
}

// Two notices at once, the keyring's and a cut download, on a window of its first size: each
// is one compact line with its whole text, and the sidebar's conversation list loses no more
// than those two lines. On the narrowest window both texts still show whole.
TEST_F(MainWindowViewTest, TwoNoticesTakeALineEachAndLeaveTheSidebarItsList) {
  UpdateCheckService updater;
  updater.setUpdateAvailable(true);
  updater.setLatestVersion(QStringLiteral("9.9.0"));
  updater.setDownloadInterrupted(true);
  AppServices& app = signedInServices();
  app.state().setCredentialsNotKept(true);
  MainWindow window(app, updater, true);
  window.resize(MainWindowFrame::initialFrame(QRect(0, 0, 1920, 1080)).size());
  window.show();
  MainWindowView& view = window.view();
  ASSERT_TRUE(view.updateReadyBanner());
  ASSERT_EQ(view.updateReadyBanner()->card(), UpdateReadyBanner::Card::interrupted);
  ASSERT_TRUE(view.keyringNotice() && view.keyringNotice()->isVisible());
  QLabel* const texts[] = {view.keyringNotice()->text(),
                           view.updateReadyBanner()->interruptedText()};
  auto* sidebar = view.splitView()->findChild<SidebarView*>();
  ASSERT_TRUE(sidebar);
  auto* list = sidebar->findChild<QScrollArea*>();
  ASSERT_TRUE(list);
  QApplication::processEvents();

  for (QLabel* text : texts) {
    SCOPED_TRACE(text->text().toStdString());
    QWidget* card = text->parentWidget();
    EXPECT_GE(card->height(), 32);
    EXPECT_LE(card->height(), 40);
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text()))
        << "the whole text on its one line";
    EXPECT_TRUE(view.rect().contains(QRect(card->mapTo(&view, QPoint()), card->size())));
  }
  const int listWithNotices = list->viewport()->height();
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app.theme().setThemeMode(mode);
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(window.grab().toImage(), mode == ThemeMode::light
                                                            ? "two-notices-light.png"
                                                            : "two-notices-dark.png"));
  }
  app.theme().setThemeMode(ThemeMode::light);

  // The narrowest window: a text the card cannot hold on one line would wrap, never be cut.
  window.resize(MainWindowLayout::minimumWindowWidth, window.height());
  ASSERT_TRUE(waitUntil([&] { return view.width() == MainWindowLayout::minimumWindowWidth; }));
  for (QLabel* text : texts) {
    SCOPED_TRACE(text->text().toStdString());
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "nothing cut below";
    EXPECT_TRUE(view.rect().contains(
        QRect(text->parentWidget()->mapTo(&view, QPoint()), text->parentWidget()->size())));
  }

  window.resize(MainWindowFrame::initialFrame(QRect(0, 0, 1920, 1080)).size());
  app.state().setCredentialsNotKept(false);
  updater.setDownloadInterrupted(false);
  ASSERT_TRUE(waitUntil([&] {
    return view.width() > MainWindowLayout::minimumWindowWidth &&
           view.splitView()->mapTo(&view, QPoint()).y() + view.splitView()->height() ==
               view.height();
  }));
  QApplication::processEvents();
  EXPECT_LE(list->viewport()->height() - listWithNotices,
            2 * 40 + 3 * MainWindowView::noticeMargin);
}

// A download cut on its way is said in the window's notice strip in the app's words, with
// "重新下载", which fetches it again.
TEST_F(MainWindowViewTest, ACutDownloadIsToldInTheWindowWithAWayToFetchItAgain) {
  struct RetryingUpdates : UpdateCheckService {
    void retryDownload() override {
      ++retries;
      setDownloadInterrupted(false);
      setIsDownloading(true);
    }
    int retries = 0;
  } updater;
  updater.setUpdateAvailable(true);
  updater.setLatestVersion(QStringLiteral("9.9.0"));
  updater.setUpdateError(UpdateCheckService::downloadInterruptedText());
  updater.setDownloadInterrupted(true);
  AppServices& app = signedInServices();
  MainWindow window(app, updater, true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  UpdateReadyBanner* banner = view.updateReadyBanner();
  ASSERT_TRUE(banner);
  ASSERT_EQ(banner->card(), UpdateReadyBanner::Card::interrupted);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->interruptedText()->text(), "更新包下载中断，未下完的部分已删除，请重新下载");
  EXPECT_TRUE(banner->redownloadButton()->isVisible());
  const QRect card(banner->mapTo(&view, QPoint()), banner->size());
  EXPECT_FALSE(
      card.intersects(QRect(view.splitView()->mapTo(&view, QPoint()), view.splitView()->size())));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app.theme().setThemeMode(mode);
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(window.grab().toImage(),
                               mode == ThemeMode::light ? "update-download-interrupted-light.png"
                                                        : "update-download-interrupted-dark.png"));
  }
  app.theme().setThemeMode(ThemeMode::light);
  QTest::mouseClick(banner->redownloadButton(), Qt::LeftButton);
  EXPECT_EQ(updater.retries, 1);
  EXPECT_EQ(banner->card(), UpdateReadyBanner::Card::none);
  EXPECT_FALSE(banner->isVisible());
}

// While a ready update shows, Return belongs to the field the user types in: it signs in from
// the code field and leaves the sidebar's search alone; only Return within the banner installs.
TEST_F(MainWindowViewTest, ReturnInAFieldIsTheFieldsWhileAnUpdateIsReady) {
  struct CountingUpdates : UpdateCheckService {
    void installUpdate() override { ++installs; }
    int installs = 0;
  } updater;
  updater.setUpdateReady(true);
  updater.setStagedVersion(QStringLiteral("9.9.0"));
  AppServices& app = wiredServices();
  servePhoneLogin();
  MainWindow window(app, updater, true);
  window.resize(1280, 800);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  MainWindowView& view = window.view();
  ASSERT_TRUE(view.loginUpdateBanner());
  ASSERT_EQ(view.loginUpdateBanner()->pill(), LoginUpdateBanner::Pill::ready);
  signInByPhone(*view.loginView(), true);
  EXPECT_EQ(updater.installs, 0);
  ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }));

  ASSERT_TRUE(view.updateReadyBanner());
  ASSERT_EQ(view.updateReadyBanner()->card(), UpdateReadyBanner::Card::ready);
  QLineEdit* search = nullptr;
  for (QLineEdit* field : window.findChildren<QLineEdit*>())
    if (field->placeholderText() == QStringLiteral("搜索对话")) search = field;
  ASSERT_TRUE(search);
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Q3"));
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(search->text(), QStringLiteral("Q3"));
  EXPECT_EQ(updater.installs, 0);

  // Within the banner Return still presses its install button.
  view.updateReadyBanner()->installButton()->setFocus();
  QTest::keyClick(view.updateReadyBanner()->installButton(), Qt::Key_Return);
  EXPECT_EQ(updater.installs, 1);
}

// The launch window's first frame has the menu button beside the window's buttons: the app's
// commands come a moment later, into the button already there.
TEST_F(MainWindowViewTest, TheLaunchWindowsFirstFrameHasItsMenuButton) {
  AppServices& app = wiredServices();
  MainWindowFrame frame(app.settings());
  showLaunchScreen(app, frame);
  auto* controls = frame.findChild<WindowControls*>();
  ASSERT_TRUE(controls);
  EXPECT_TRUE(controls->menuButton()->isVisible());
  const QRect button(controls->menuButton()->mapTo(&frame, QPoint(0, 0)),
                     controls->menuButton()->size());
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), app.shellPorts(), false,
                           {});
  commands.attach(&frame);
  QCoreApplication::processEvents();
  EXPECT_TRUE(controls->menuButton()->isVisible());
  EXPECT_EQ(
      QRect(controls->menuButton()->mapTo(&frame, QPoint(0, 0)), controls->menuButton()->size()),
      button);
}

// The window the launch shows keeps its login as the three-pane view moves in: what the user
// typed stays, in the same login view; once the app is signed in already, the launch's login
// goes with its screen.
TEST_F(MainWindowViewTest, TheLaunchWindowKeepsItsLoginUnderWayWhenTheViewMovesIn) {
  AppServices& app = wiredServices();
  for (const bool signedInFirst : {false, true}) {
    app.state().setIsAuthenticated(false);
    MainWindowFrame frame(app.settings());
    showLaunchScreen(app, frame);
    QPointer<LoginView> launched = qobject_cast<LoginScreen*>(frame.content())->loginView();
    ASSERT_TRUE(launched);
    launched->selectTab(LoginView::LoginTab::phone);
    QTest::keyClicks(launched->panel()->findChild<QLineEdit*>(QStringLiteral("phone-field")),
                     QStringLiteral("13800138000"));
    if (signedInFirst) app.state().setIsAuthenticated(true);

    MainWindowView* view = MainWindowView::installIn(frame, app, app.updates(), true);
    EXPECT_EQ(frame.content(), view) << signedInFirst;
    EXPECT_FALSE(frame.findChild<LoginScreen*>()) << signedInFirst;
    if (signedInFirst) {
      EXPECT_FALSE(launched) << "the launch's login outlived a signed-in view";
      EXPECT_EQ(view->loginView(), nullptr);
      continue;
    }
    ASSERT_EQ(view->loginView(), launched.data());
    EXPECT_EQ(launched->parentWidget(), view);
    EXPECT_TRUE(launched->isVisible());
    EXPECT_EQ(launched->selectedTab(), LoginView::LoginTab::phone);
    EXPECT_EQ(launched->panel()->findChild<QLineEdit*>(QStringLiteral("phone-field"))->text(),
              QStringLiteral("13800138000"));
    app.state().setIsAuthenticated(true);
    EXPECT_EQ(view->loginView(), nullptr);
  }
}

// Signed out, the window holds the login view and nothing of the working layout (the sidebar and
// chat column drawn off screen while the user types are gone again, and asked the service for
// no user's usage, teams or badges); the sidebar and the chat column come with each sign-in and
// go again with the sign-out.
TEST_F(MainWindowViewTest, TheWorkingLayoutExistsOnlyWhileSignedIn) {
  AppServices& app = wiredServices();
  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  // The off-screen chat column's composer asks for the models, after the sidebar would have
  // asked for its user's data.
  ASSERT_TRUE(waitUntil([&] {
    const QList<RecordedRequest> requests = fake.requests();
    return std::ranges::any_of(requests, [](const RecordedRequest& request) {
      return request.path == QLatin1String("/api/native/models");
    });
  }));
  QCoreApplication::processEvents();
  for (const RecordedRequest& request : fake.requests())
    for (const char* userData : {"today_usage", "board/badge", "action=tenant_list"})
      EXPECT_FALSE(QString::fromUtf8(request.target).contains(QLatin1String(userData)))
          << request.target.constData();
  // The names of the working layout's views that exist anywhere in the process.
  const auto working = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList names;
    const QWidgetList widgets = QApplication::allWidgets();
    for (const char* name : {"SidebarView", "ChatPanelView"})
      if (std::ranges::any_of(widgets, [&](const QWidget* widget) {
            return widget->objectName() == QLatin1String(name);
          }))
        names << name;
    return names;
  };
  const QStringList both{"SidebarView", "ChatPanelView"};

  for (const char* round : {"first sign-in", "sign-in after a sign-out"}) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(view.loginView());
    EXPECT_EQ(working(), QStringList());
    EXPECT_EQ(view.splitView(), nullptr);

    app.state().setIsAuthenticated(true);
    EXPECT_EQ(view.loginView(), nullptr);
    EXPECT_EQ(working(), both);
    EXPECT_EQ(paneViews(view), (QStringList{"SidebarView", "ChatPanelView", "SidePanelSplit"}));

    app.state().logout();
  }
  ASSERT_TRUE(view.loginView());
  EXPECT_EQ(working(), QStringList());
}

TEST_F(MainWindowViewTest, TheMainAreaFollowsTheAppStateAndANewKindMakesANewSplitView) {
  AppServices& app = signedInServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  EXPECT_EQ(view.splitIdentity(), "split-chat");
  EXPECT_EQ(paneViews(view), (QStringList{"SidebarView", "ChatPanelView", "FilePreviewSplit"}));
  const QPointer<QSplitter> chatSplit = view.splitView();

  app.state().setShowingUsageCenter(true);
  EXPECT_EQ(view.splitIdentity(), "split-center");
  EXPECT_EQ(paneViews(view), (QStringList{"SidebarView", "UsageCenterView"}));
  EXPECT_NE(view.splitView(), chatSplit.data());
  EXPECT_TRUE(waitUntil([&] { return chatSplit.isNull(); }));
  // The usage centre is the account area's real page.
  EXPECT_TRUE(view.splitView()->findChild<UsageCenterView*>());

  // Hiding the sidebar drops its pane; the settings page wins over the usage centre.
  app.settings().setValue(MainWindowView::sidebarVisibleKey, false);
  app.state().setShowingPreferences(true);
  EXPECT_EQ(paneViews(view), QStringList{"SettingsPageView"});
  EXPECT_FALSE(view.findChild<QWidget*>("FilePreviewOverlay")->isVisible());

  // A web page in the third column is blocked while a turn is pending.
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  app.state().closeAllCenters();
  app.state().setThirdPanel(ThirdPanel{ThirdPanel::Web{"https://h.example/p", "页", {}, {}}});
  EXPECT_EQ(view.splitIdentity(), "split-web");
  EXPECT_EQ(paneViews(view),
            (QStringList{"SidebarView", "ChatPanelView", "FilePreviewSplit", "WebPanelView"}));
  auto* page = view.splitView()->findChild<ViewPlaceholder*>("WebPanelView");
  EXPECT_EQ(page->findChild<WebInteractionBlocker*>(), nullptr);
  EngineDriver::shown(app.chatEngine()).setIsPending(true);
  page = view.splitView()->findChild<ViewPlaceholder*>("WebPanelView");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->findChild<WebInteractionBlocker*>());
  EngineDriver::shown(app.chatEngine()).setIsPending(false);
}

// A turn's start and end cover and uncover the third column's page where it stands: no pane
// is built again, so the chat and the page keep their state.
TEST_F(MainWindowViewTest, ATurnCoversTheThirdColumnsPageWithoutRebuildingThePanes) {
  AppServices& app = signedInServices();
  MainWindow window(app, app.updates(), false);
  window.show();
  MainWindowView& view = window.view();
  app.state().setThirdPanel(ThirdPanel{ThirdPanel::Web{"https://h.example/p", "页", {}, {}}});
  const QPointer<QWidget> page = view.splitView()->findChild<ViewPlaceholder*>("WebPanelView");
  const QPointer<QWidget> chat = view.splitView()->findChild<ChatColumnView*>();
  ASSERT_TRUE(page && chat);

  for (const bool pending : {true, false, true}) {
    EngineDriver::shown(app.chatEngine()).setIsPending(pending);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page && chat) << "pending " << pending << " rebuilt the panes";
    EXPECT_EQ(page->findChildren<WebInteractionBlocker*>().size(), pending ? 1 : 0);
  }
  EngineDriver::shown(app.chatEngine()).setIsPending(false);
}

// Signed in, the web chat is the default, but these tests run no web engine: the native chat
// stands in with a notice saying why, and the header's button goes back to the native chat as
// the user's own choice; from there the switch to the web chat lands on the notice again.
TEST_F(MainWindowViewTest, AWebChatThatCannotShowLeavesTheNativeChatWithANoticeAndAWayBack) {
  AppServices& app = wiredServices();
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  app.state().setIsAuthenticated(true);
  const auto column = [&] { return view.splitView()->findChild<ChatColumnView*>(); };
  const auto header = [&] { return column()->findChild<ChatHeaderBar*>(); };

  struct Step {
    const char* what;
    bool notice;
    const char* button;
    bool fallbackAfterClick;
  };
  const Step steps[] = {
      {"the web chat chosen", true, "切回原生聊天", true},
      {"the native chat chosen again", false, "切换到网页聊天", false},
      {"the web chat chosen again", true, "切回原生聊天", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(column() && header());
    EXPECT_EQ(paneViews(view), (QStringList{"SidebarView", "ChatPanelView", "FilePreviewSplit"}));
    EXPECT_EQ(column()->webChatNotice()->isVisible(), step.notice);
    if (step.notice)
      EXPECT_TRUE(column()->webChatNotice()->text().endsWith(QStringLiteral("，已改用原生聊天。")))
          << column()->webChatNotice()->text().toStdString();
    QAbstractButton* button = header()->webChatSwitch();
    ASSERT_TRUE(button->isVisible());
    if (&step == &steps[0]) saveInBothThemes(app, *view.splitView(), "web-chat-notice");
    EXPECT_EQ(button->text(), QString::fromUtf8(step.button));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(app.settings().value(MainWindowView::nativeChatFallbackKey, false).toBool(),
              step.fallbackAfterClick);
  }
}

// Where a view's area is not built yet or its page cannot run here, the user reads a plain
// sentence naming what is unavailable, never a developer's name for the view.
TEST_F(MainWindowViewTest, UnavailableViewsSayWhatIsMissingInPlainWords) {
  AppServices& app = signedInServices();
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  const QRegularExpression latin(QStringLiteral("[A-Za-z/]"));

  struct Centre {
    std::function<void(AppState&)> open;
    const char* name;
    const char* title;
  };
  const Centre centres[] = {
      {[](AppState& s) { s.setShowingDesignCenter(true); }, "DesignWebView", "「设计」"},
      {[](AppState& s) { s.setShowingAssetLibrary(true); }, "EmbeddedSiteView", "「资料库」"},
  };
  for (const Centre& centre : centres) {
    app.state().closeAllCenters();
    centre.open(app.state());
    auto* shown = view.splitView()->findChild<ViewPlaceholder*>(centre.name);
    ASSERT_TRUE(shown) << centre.name;
    EXPECT_TRUE(shown->text().contains(QString::fromUtf8(centre.title))) << centre.name;
    EXPECT_FALSE(shown->text().contains(latin)) << shown->text().toStdString();
    if (centre.name == std::string("DesignWebView"))
      saveInBothThemes(app, *view.splitView(), "unavailable-notice");
  }

  // A side-panel tab whose page cannot be made says which page it would have shown.
  SidePanelTab report;
  report.id = QStringLiteral("t1");
  report.kind = SidePanelKind::report;
  report.title = QStringLiteral("门店日报");
  report.url = QStringLiteral("https://r.velto.test/daily");
  SidePanelTabBody body(report, PanelOwner::session(QStringLiteral("s1")), {});
  const QString text = body.content()->findChild<QLabel*>()->text();
  EXPECT_TRUE(text.contains(QStringLiteral("「门店日报」"))) << text.toStdString();
  EXPECT_FALSE(text.contains(latin)) << text.toStdString();
}

// The main window opens where it was left, at the size it had.
TEST_F(MainWindowViewTest, TheMainWindowKeepsItsFrameAcrossLaunches) {
  AppServices& app = wiredServices();
  const QRect frame(140, 90, 1100, 720);
  {
    MainWindow window(app, app.updates(), false);
    window.show();
    window.setGeometry(frame);
    ASSERT_TRUE(waitUntil([&] { return window.geometry() == frame; }));
  }
  MainWindow again(app, app.updates(), false);
  EXPECT_EQ(again.geometry(), frame);
}

// A first launch sizes the window from the screen's free area and centres it there.
// A drag moves and resizes the window at every frame: its frame is saved once, when the moves
// settle, and a frame still unsaved when the window goes is saved then.
TEST_F(MainWindowViewTest, TheWindowsFrameIsSavedOnceItsMovesSettle) {
  AppServices& app = wiredServices();
  int saves = 0;
  QObject::connect(&app.settings(), &SettingsStore::valueChanged,
                   [&](const QString& key) { saves += key == MainWindowFrame::frameKey ? 1 : 0; });
  const auto frameText = [](const QRect& frame) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
  };
  auto frame = std::make_unique<MainWindowFrame>(app.settings());
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->resize(1000, 700);
  ASSERT_TRUE(waitUntil([&] { return saves > 0; }));
  saves = 0;
  for (int step = 1; step <= 20; ++step) {
    frame->resize(1000 + step, 700 + step);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(saves, 0);
  ASSERT_TRUE(waitUntil([&] { return saves > 0; }));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(app.settings().value(MainWindowFrame::frameKey).toString(),
            frameText(frame->geometry()));

  frame->resize(1100, 760);
  QCoreApplication::processEvents();
  const QString last = frameText(frame->geometry());
  frame.reset();
  EXPECT_EQ(app.settings().value(MainWindowFrame::frameKey).toString(), last);
  EXPECT_EQ(saves, 2);
}

// The top strip hands the window to the desktop's move only once a press there turns into a
// drag: a desktop whose move began on a bare click keeps the window on the pointer afterwards.
TEST_F(MainWindowViewTest, OnlyADragOnTheTopStripMovesTheWindow) {
  AppServices& app = wiredServices();
  MainWindowFrame frame(app.settings());
  auto* content = new QWidget;
  frame.setContent(content);
  int moves = 0;
  frame.startMove = [&moves] { ++moves; };
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const int far = QGuiApplication::styleHints()->startDragDistance();
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, content->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(content, &event);
  };
  const struct {
    const char* name;
    QPoint press;
    QPoint moveBy;  // (0, 0): no move before the release
    int moves;
  } cases[] = {
      {"a bare click", {300, 10}, {}, 0},
      {"a press that stays within the drag distance", {300, 10}, {far - 1, 0}, 0},
      {"a drag", {300, 10}, {far, 0}, 1},
      {"a drag that starts below the strip",
       {300, MainWindowFrame::dragStripHeight + 10},
       {far * 4, 0},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    moves = 0;
    send(QEvent::MouseButtonPress, c.press, Qt::LeftButton);
    if (!c.moveBy.isNull()) send(QEvent::MouseMove, c.press + c.moveBy, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, c.press + c.moveBy, Qt::NoButton);
    // The pointer moving on after the release, with no button held, moves nothing.
    send(QEvent::MouseMove, c.press + QPoint(far * 8, far * 8), Qt::NoButton);
    EXPECT_EQ(moves, c.moves);
  }
}

// Keys typed as the window first comes up reach its first text field (the sign-in's 企业代码),
// not the tab button ahead of it in the focus chain.
TEST_F(MainWindowViewTest, TheFirstActivationFocusesTheFirstTextField) {
  AppServices& app = wiredServices();
  MainWindowFrame frame(app.settings());
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* tab = new QPushButton(QStringLiteral("飞书登录"), content);
  tab->setFocusPolicy(Qt::StrongFocus);
  auto* code = new QLineEdit(content);
  column->addWidget(tab);
  column->addWidget(code);
  frame.setContent(content);
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  EXPECT_TRUE(waitUntil([&] { return code->hasFocus(); }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo"));
  EXPECT_EQ(code->text(), QStringLiteral("demo"));
}

TEST(MainWindowFrameTest, TheFirstFrameFollowsTheScreensFreeArea) {
  const struct {
    QRect available;
    QRect frame;
  } cases[] = {
      {{0, 0, 1920, 1080}, {360, 160, 1200, 760}},      // large: capped at 1200 by 760
      {{0, 25, 1100, 700}, {20, 45, 1060, 660}},        // 40 points smaller than the area
      {{0, 0, 800, 500}, {-50, -50, 900, 600}},         // small: never below 900 by 600
      {{1920, 0, 1280, 1024}, {1960, 132, 1200, 760}},  // a second screen's coordinates
      {{}, {40, 20, 1200, 760}},                        // no screen: a 1280 by 800 area
  };
  for (const auto& c : cases)
    EXPECT_EQ(MainWindowFrame::initialFrame(c.available), c.frame) << c.available.width();
}

TEST_F(MainWindowViewTest, TheRailOverlayFollowsTheHoverAfterItsDelays) {
  AppServices& app = signedInServices();
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The hover is told by hand here: the real pointer waits outside the window, so no enter or
  // leave of its own joins in on an X server.
  QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 40, window.height() + 40)));
  MainWindowView& view = window.view();
  // An H5 preview beside the thinking steps opens the third column: the sidebar is a rail.
  app.state().setH5PreviewPanel(H5PreviewInfo{"https://h.example/h5", "预览", {}});
  ASSERT_TRUE(view.widths().railMode);
  auto* rail = view.splitView()->findChild<QWidget*>("SidebarView");
  ASSERT_TRUE(rail);
  EXPECT_EQ(rail->width(), 64);

  view.updateRailHover(true, std::nullopt);
  EXPECT_FALSE(view.railOverlayShown());
  ASSERT_TRUE(waitUntil([&] { return view.railOverlayShown(); }));
  // Leaving and coming back before the delay ends keeps it shown.
  view.updateRailHover(false, std::nullopt);
  view.updateRailHover(std::nullopt, true);
  view.updateRailHover(std::nullopt, false);
  ASSERT_TRUE(waitUntil([&] { return !view.railOverlayShown(); }));

  view.updateRailHover(true, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return view.railOverlayShown(); }));
  // Pinning the sidebar ends rail mode and hides the overlay at once.
  app.settings().setValue(MainWindowView::sidebarPinnedKey, true);
  EXPECT_FALSE(view.widths().railMode);
  EXPECT_FALSE(view.railOverlayShown());
  app.settings().remove(MainWindowView::sidebarPinnedKey);
}

// Once a side-panel tab has folded the sidebar to its rail, a centre opened from the rail (at
// once, before the full sidebar slides over it, or from that full sidebar) lies beside the rail:
// when the pointer has moved on, the widget at the centre's left edge is the centre's own.
// With VELTO_SCREENSHOT_DIR set, each centre beside the rail is saved there in both themes.
TEST_F(MainWindowViewTest, ACentreOpenedFromTheRailLiesBesideItOnceThePointerLeaves) {
  AppServices& app = signedInServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  app.settings().setValue(SidebarView::showPatternKey, true);
  FeatureConfig features;
  features.features.insert(featureKeyText(FeatureKey::tabKnowledge), true);
  features.features.insert(featureKeyText(FeatureKey::tabPattern), true);
  app.state().setFeatureConfig(features);
  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  MainWindowView& view = window.view();
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  app.features().sidePanel().store.openFileTab(QStringLiteral("/tmp/report.docx"),
                                               PanelOwner::session("s1"));
  ASSERT_TRUE(waitUntil([&] { return view.widths().railMode; }));

  const auto rail = [&]() -> SidebarView* {
    for (auto* sidebar : view.splitView()->findChildren<SidebarView*>())
      if (sidebar->isCompact() && sidebar->isVisible()) return sidebar;
    return nullptr;
  };
  const auto navRow = [](SidebarView* sidebar, const QString& label) -> CapabilityRow* {
    for (CapabilityRow* row : sidebar ? sidebar->navRows() : QList<CapabilityRow*>())
      if (row->text() == label && row->isVisible()) return row;
    return nullptr;
  };
  // The pointer goes there, and the test waits until the window has heard it arrive (or `orElse`
  // holds). A move without a button is only a warp of the server's pointer, whose motion event
  // comes back in its own time; and a centre just closed may still be moving the rail, so the
  // pointer follows the widget until it is there.
  const auto moveTo = [](QWidget* widget, QPoint local,
                         const std::function<bool()>& orElse = nullptr) {
    return waitUntil([&] {
      const QPoint target = widget->mapToGlobal(local);
      if (QCursor::pos() != target) {
        QCursor::setPos(target);
        return false;
      }
      return widget->underMouse() || (orElse && orElse());
    });
  };
  const struct {
    QString label;
    const char* picture;
  } centres[] = {{"数据", "data"},
                 {"办公", "office"},
                 {"场景馆", "scene-hall"},
                 {"纸样", "pattern"},
                 {"知识库", "knowledge"}};
  for (const auto& centre : centres) {
    for (const bool fromOverlay : {false, true}) {
      SCOPED_TRACE((centre.label + (fromOverlay ? " from the full sidebar" : " from the rail"))
                       .toStdString());
      app.state().closeAllCenters();
      ASSERT_TRUE(waitUntil([&] { return rail() && navRow(rail(), "数据"); }));
      // 纸样's entry follows a setting read once per process: where an earlier case of this
      // process read it unset, the centre opens through the state, the pointer on the rail.
      const bool offered = navRow(rail(), centre.label) != nullptr;
      ASSERT_TRUE(offered || centre.label == "纸样");
      const QString label = offered ? centre.label : QStringLiteral("数据");
      // The pointer rests in the chat, then goes onto the centre's icon.
      ASSERT_TRUE(moveTo(view.splitView(), {view.width() / 2, view.height() / 2}));
      ASSERT_TRUE(waitUntil([&] { return !view.railOverlayShown() && !view.railHoverPending(); }));
      // On the rail, the click comes before the full sidebar's delay is out. On a busy machine
      // that short delay may run out first, as it does for a slow user: the full sidebar's row,
      // over the rail's, then takes the pointer and the click.
      CapabilityRow* row = navRow(rail(), label);
      ASSERT_TRUE(moveTo(row, row->rect().center(), [&] { return view.railOverlayShown(); }));
      if (fromOverlay || view.railOverlayShown()) {
        ASSERT_TRUE(waitUntil([&] { return view.railOverlayShown(); }));
        auto* overlay =
            view.findChild<QWidget*>(QStringLiteral("SidebarView"), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(overlay && overlay->property("railOverlay").toBool());
        row = navRow(overlay->findChild<SidebarView*>(), label);
        ASSERT_TRUE(row);
        ASSERT_TRUE(moveTo(row, row->rect().center()));
      }
      if (offered)
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
      else
        app.state().setShowingPatternCenter(true);
      ASSERT_TRUE(waitUntil([&] { return MainWindowLayout::anyCentreShowing(view.inputs()); }));
      ASSERT_TRUE(moveTo(view.splitView(), {view.width() / 2, view.height() / 2}));
      EXPECT_TRUE(waitUntil([&] { return !view.railOverlayShown() && !view.railHoverPending(); }));

      SidebarView* sidebar = rail();
      ASSERT_TRUE(sidebar);
      QWidget* pane = view.splitView()->widget(view.splitView()->indexOf(sidebar) + 1);
      ASSERT_TRUE(pane);
      const int edge = sidebar->mapTo(&view, QPoint(sidebar->width(), 0)).x();
      EXPECT_TRUE(waitUntil([&] {
        return pane->mapTo(&view, QPoint(0, 0)).x() == edge + MainWindowLayout::paneDividerWidth;
      }));
      QWidget* atEdge = view.childAt(edge + 8, view.height() / 2);
      EXPECT_TRUE(atEdge && pane->isAncestorOf(atEdge))
          << (atEdge ? atEdge->metaObject()->className() : "nothing");
      if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
          !docs.isEmpty() && fromOverlay)
        saveInBothThemes(app, window, docs + "/main-window-rail-" + centre.picture);
    }
  }
}

// A hidden side panel leaves only its narrow strip at the window's right edge, narrower than the
// window's buttons: the chat header beside it makes room for the rest of them, and the strip
// draws its symbol below them.
TEST_F(MainWindowViewTest, BesideTheCollapsedSidePanelsStripTheChatHeaderMakesRoom) {
  AppServices& app = signedInServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  MainWindow window(app, app.updates(), true);
  window.resize(900, 600);
  window.show();
  MainWindowView& view = window.view();
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  store->openFileTab(QStringLiteral("/tmp/report.docx"), PanelOwner::session("s1"));
  ASSERT_TRUE(waitUntil([&] { return view.widths().present; }, std::chrono::seconds(20)));
  store->mutate(PanelOwner::session("s1"),
                [](SidePanelState& state, SidePanelClock&) { state.setVisible(false); });
  // The layout may make the panes anew while it follows the store, and the waits delete the
  // panes it let go of: each look finds the split and the chat column shown at that moment.
  const auto shownStrip = [&]() -> SidePanelStrip* {
    for (auto* shown : view.findChildren<SidePanelSplit*>())
      if (shown->isVisible() && shown->showing() == SidePanelSplit::Shows::strip)
        return shown->strip();
    return nullptr;
  };
  const auto shownHeader = [&]() -> QWidget* {
    for (auto* column : view.findChildren<ChatColumnView*>())
      if (column->isVisible())
        if (auto* header = column->findChild<QWidget*>(QStringLiteral("ChatHeaderRow")))
          return header;
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return shownStrip() && shownHeader(); }, std::chrono::seconds(20)));
  WindowControls* controls = view.windowControls();
  // The header's content ends left of the buttons.
  EXPECT_TRUE(waitUntil(
      [&] {
        QWidget* header = shownHeader();
        if (!header) return false;
        const int contentRight = header->mapTo(&view, QPoint(header->width(), 0)).x() -
                                 header->layout()->contentsMargins().right();
        return contentRight <= controls->mapTo(&view, QPoint(0, 0)).x();
      },
      std::chrono::seconds(20)));
  // The strip draws its symbol below them.
  EXPECT_TRUE(waitUntil(
      [&] {
        SidePanelStrip* strip = shownStrip();
        return strip && strip->mapTo(&view, strip->symbolRect().topLeft().toPoint()).y() >=
                            controls->mapTo(&view, QPoint(0, controls->height())).y();
      },
      std::chrono::seconds(20)));
}

// With the side-panel container on, a tab shown for the current session takes the third
// column's share of the width and turns the sidebar into a rail; closing it gives both back.
TEST_F(MainWindowViewTest, AShownSidePanelTabSizesTheColumnsLikeAThirdColumnBelowTheWindowButtons) {
  AppServices& app = signedInServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  EXPECT_FALSE(view.widths().present);

  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  store->openFileTab(QStringLiteral("/tmp/report.docx"), PanelOwner::session("s1"));
  ASSERT_TRUE(waitUntil([&] { return view.widths().present; }));
  EXPECT_TRUE(view.widths().railMode);
  // The window's buttons stand in the title strip above the panel's button row, not beside
  // its "⌄" and collapse buttons.
  WindowControls* controls = view.windowControls();
  EXPECT_TRUE(waitUntil([&] {
    const int controlsBottom = controls->mapTo(&view, QPoint(0, controls->height())).y();
    for (auto* bar : view.findChildren<SidePanelTabBar*>()) {
      if (!bar->isVisibleTo(&view)) continue;
      return bar->collapseButton()->mapTo(&view, QPoint(0, 0)).y() >= controlsBottom &&
             bar->allTabsButton()->mapTo(&view, QPoint(0, 0)).y() >= controlsBottom;
    }
    return false;
  }));
  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty())
    saveInBothThemes(app, window, docs + "/main-window-side-panel-window-buttons");

  store->closeFileTab();
  ASSERT_TRUE(waitUntil([&] { return !view.widths().present; }));
  EXPECT_FALSE(view.widths().railMode);
}

// The window's buttons follow the Linux desktop (the test's own, which asks for all three at
// the right): minimise, maximise and close at the right of the title strip, acting on the main
// window; the chat header's left edge no longer makes room
// for them, its right edge does. With VELTO_SCREENSHOT_DIR set, the window, a confirmation
// over it and a project row's menu are saved there in both themes.
TEST_F(MainWindowViewTest, TheWindowButtonsStandAtTheRightOfTheTitleStrip) {
  desktop.setWindowButtonLayout(QStringLiteral("appmenu:minimize,maximize,close"));
  AppServices& app = signedInServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, false);
  MainWindow window(app, app.updates(), false);
  // The app's commands, as the app puts them on each main window.
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), app.shellPorts(), false,
                           {});
  commands.attach(&window);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  MainWindowView& view = window.view();
  WindowControls* controls = view.windowControls();
  ASSERT_TRUE(controls);
  // Their menu is reached from a button beside the window's own, on the title strip.
  ASSERT_TRUE(waitUntil([&] { return controls->menuButton()->isVisible(); }));
  const QList<QAbstractButton*> buttons = controls->buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_LT(controls->menuButton()->x(), controls->button(WindowControls::Kind::minimize)->x());
  QList<QString> order;
  for (QAbstractButton* button : buttons) order << button->objectName();
  EXPECT_EQ(order, (QList<QString>{"window-minimize", "window-maximize", "window-close"}));
  const QRect box(controls->mapTo(&view, QPoint(0, 0)), controls->size());
  EXPECT_GT(box.left(), view.width() / 2);
  EXPECT_LE(box.right(), view.width());
  EXPECT_GE(box.top(), 0);
  EXPECT_LE(box.bottom(), MainWindow::dragStripHeight);

  auto* column = view.findChild<ChatColumnView*>();
  ASSERT_TRUE(column);
  auto* header = column->findChild<QWidget*>(QStringLiteral("ChatHeaderRow"));
  ASSERT_TRUE(header);
  // The header makes room at its right end only when it reaches the window's right edge.
  const auto atRightEdge = [&] {
    return column->mapTo(&view, QPoint(column->width(), 0)).x() >= view.width() - 1;
  };
  EXPECT_TRUE(waitUntil([&] {
    const int right = header->layout()->contentsMargins().right();
    return atRightEdge() ? right >= 12 + controls->width() : right == 12;
  }));
  EXPECT_EQ(header->layout()->contentsMargins().left(), 12);

  QTest::mouseClick(controls->button(WindowControls::Kind::maximize), Qt::LeftButton);
  EXPECT_TRUE(window.isMaximized());
  QTest::mouseClick(controls->button(WindowControls::Kind::maximize), Qt::LeftButton);
  EXPECT_FALSE(window.isMaximized());
  // A desktop that asks for a close button alone gets that, there and then.
  desktop.setWindowButtonLayout(QStringLiteral("appmenu:close"));
  EXPECT_EQ(controls->buttons().size(), 1);
  desktop.setWindowButtonLayout(QStringLiteral("appmenu:minimize,maximize,close"));

  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty()) {
    const auto save = [&](const QString& name, const std::function<QPixmap()>& grab) {
      for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        app.theme().setThemeMode(mode);
        QApplication::processEvents();
        grab().save(docs + "/" + name + (mode == ThemeMode::light ? "-light.png" : "-dark.png"));
      }
      app.theme().setThemeMode(ThemeMode::light);
    };
    app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
    QApplication::processEvents();
    save("main-window-linux-window-buttons", [&] { return window.grab(); });
    KitConfirmSheet* sheet =
        KitConfirmSheet::ask(&window,
                             {.title = QStringLiteral("删除会话「周报」？"),
                              .message = QStringLiteral("删除后会话记录无法恢复。"),
                              .confirm = QStringLiteral("删除"),
                              .cancel = QStringLiteral("取消"),
                              .isDestructive = true},
                             nullptr);
    save("main-window-confirm-sheet", [&] { return window.grab(); });
    sheet->cancel();
  }
}

}  // namespace
