// The browser bridge in the app: its wiring into the engine, the shell and the chat column, the
// takeover bar's forms and actions, and the setup sheet. With VELTO_SCREENSHOT_DIR set, the bar
// in each form and the sheet are drawn in light and dark.
#include "AppServicesTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "support/BuildPaths.h"
#include "support/TestEnvironment.h"

#include "agent/server/NativeActionDispatcher.h"
#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Wiring.h"
#include "bridge/BrowserBridgeBar.h"
#include "bridge/BrowserBridgeService.h"
#include "bridge/BrowserBridgeSetupView.h"
#include "chat/engine/ChatEngine.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gmock/gmock.h>

namespace {

const QString kDefaultID = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");
const QString kOtherID = QStringLiteral("ponmlkjihgfedcbaponmlkjihgfedcba");

template <typename Done>
bool waitLong(Done done) {
  return waitUntil(done, std::chrono::seconds(10));
}

// A peer on the bridge's socket that says hello; the views only see what it publishes.
class RawPeer {
 public:
  explicit RawPeer(const QString& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd_ = -1;
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  void send(const QJsonObject& message) {
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const auto length = static_cast<std::uint32_t>(body.size());
    QByteArray bytes(reinterpret_cast<const char*>(&length), sizeof length);
    bytes += body;
    ::send(fd_, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
  }
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class BrowserBridgeWiringTest : public AppServicesTestBed {
 protected:
  AppServices& app() {
    if (!services) {
      makeServices();
      services->makeThemeManager();
      Wiring::wireAll(*services);
    }
    return *services;
  }

  // A bridge of its own over the app's settings, listening in a temporary folder, with a host
  // program in place so that its manifests can be written.
  std::unique_ptr<BrowserBridgeService> makeBridge() {
    auto bridge = std::make_unique<BrowserBridgeService>(BrowserBridgeOptions{
        .settings = app().settings(),
        .socketPath = folder.path() + QStringLiteral("/Velto/bridge.sock"),
        .hostProgram = QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)),
        .home = folder.path(),
        .defaultExtensionID = kDefaultID,
        .bundledExtensionIDs = std::nullopt,
        .appVersion = QStringLiteral("2.6.0"),
        .commandTimeout = std::chrono::seconds(45),
        .healthInterval = std::chrono::seconds(30),
        .peerUid = {},
        .log = [](const QString&) {},
    });
    bridge->start();
    return bridge;
  }

  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();  // pending layouts and polish, so the grab draws them
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }

  QTemporaryDir folder;
};

TEST_F(BrowserBridgeWiringTest, TheBridgeServesTheEngineTheShellAndTheChatColumn) {
  AppServices& services = app();
  BrowserBridgeService& bridge = services.features().browserBridge();
  EXPECT_TRUE(services.shellPorts().browserExtension.isBound());
  ASSERT_TRUE(services.chatEngine().browserBridge().isBound());
  const auto headers =
      services.chatEngine().browserBridge()->sessionBrowserHeaders(QStringLiteral("s1"));
  ASSERT_EQ(headers.size(), 2);
  EXPECT_EQ(headers[0], std::pair(QByteArray("X-Session-Browser-Ready"), QByteArray("0")));

  std::unique_ptr<QWidget> column(Wiring::makeChatColumn(services));
  auto* bar = column->findChild<BrowserBridgeBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->form(), BrowserBridgeBar::Form::hidden);
  // The shown session follows the engine's.
  bridge.bind(QStringLiteral("s1"), QStringLiteral("Velto 会话"), 1800);
  ASSERT_TRUE(waitLong([&] { return bar->form() != BrowserBridgeBar::Form::hidden; }));
  EXPECT_EQ(bar->form(), BrowserBridgeBar::Form::boundElsewhere);
  EngineDriver::shown(services.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  EXPECT_EQ(bar->form(), BrowserBridgeBar::Form::boundHere);
  bridge.unbind(QStringLiteral("user"));
  EXPECT_TRUE(waitLong([&] { return bar->form() == BrowserBridgeBar::Form::hidden; }));
}

// The agent's "request_browser_takeover" and a launched browser reach the app's bridge.
TEST_F(BrowserBridgeWiringTest, TheLocalActionsAskTheBridgeForATakeover) {
  AppServices& services = app();
  BrowserBridgeService& bridge = services.features().browserBridge();
  const auto ask = [&](const QJsonObject& arguments) {
    return QJsonDocument::fromJson(
               services.localActions()->dispatch(QStringLiteral("request_browser_takeover"),
                                                 arguments, std::nullopt))
        .object();
  };
  // No session named and none shown: there is nothing to hand the browser to.
  const QJsonObject none = ask({});
  EXPECT_EQ(none.value("result"), "noSession");
  EXPECT_EQ(none.value("surfaced"), false);
  EXPECT_EQ(
      ask({{"session_id", "s9"}}),
      (QJsonObject{{"ok", true},
                   {"action", "request_browser_takeover"},
                   {"surfaced", false},
                   {"result", "extensionNotConnected"},
                   {"hint", BrowserBridgeService::takeoverMessage(
                                BrowserBridgeService::TakeoverOutcome::extensionNotConnected)}}));

  QDir().mkpath(QFileInfo(bridge.socketPath()).absolutePath());
  ASSERT_FALSE(bridge.listen());
  RawPeer peer(bridge.socketPath());
  ASSERT_TRUE(waitLong([&] { return bridge.extensionConnected(); }));
  // Without a session id the call is about the session shown now.
  EngineDriver::shown(services.chatEngine()).setCurrentSessionId(QStringLiteral("s-shown"));
  const QJsonObject surfaced = ask({});
  EXPECT_EQ(surfaced.value("result"), "surfaced");
  EXPECT_EQ(surfaced.value("surfaced"), true);
  EXPECT_TRUE(waitLong([&] { return bridge.takeoverHintSessionID() == QString("s-shown"); }));
}

TEST_F(BrowserBridgeWiringTest, TheBarsFormsTextsAndActions) {
  EXPECT_EQ(BrowserBridgeBar::remainingText(QDateTime::fromSecsSinceEpoch(1059),
                                            QDateTime::fromSecsSinceEpoch(1000)),
            "不到 1 分");
  EXPECT_EQ(BrowserBridgeBar::remainingText(QDateTime::fromSecsSinceEpoch(1060),
                                            QDateTime::fromSecsSinceEpoch(1000)),
            "1 分");
  EXPECT_EQ(BrowserBridgeBar::remainingText(QDateTime::fromSecsSinceEpoch(1119),
                                            QDateTime::fromSecsSinceEpoch(1000)),
            "1 分");
  EXPECT_EQ(BrowserBridgeBar::remainingText(QDateTime::fromSecsSinceEpoch(900),
                                            QDateTime::fromSecsSinceEpoch(1000)),
            "不到 1 分");
  EXPECT_EQ(BrowserBridgeBar::actionsSummary({}), "尚未与扩展握手");
  EXPECT_EQ(BrowserBridgeBar::actionsSummary({"snapshot", "get"}), "本次可用动作：snapshot、get");

  auto bridge = makeBridge();
  ThemeManager& theme = app().theme();
  BrowserBridgeBar bar(*bridge, theme);
  bar.resize(520, 40);
  bar.setCurrentSessionID(QStringLiteral("sess-b"));
  bar.show();
  EXPECT_EQ(bar.form(), BrowserBridgeBar::Form::hidden);

  // A hint for this session shows nothing while no extension is connected.
  RawPeer peer(bridge->socketPath());
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(waitLong([&] { return bridge->extensionConnected(); }));
  peer.send({{"type", "hello"}, {"protocol", 1}, {"actions", QJsonArray{"get", "snapshot"}}});
  ASSERT_TRUE(waitLong([&] { return !bridge->effectiveActions().isEmpty(); }));
  EXPECT_EQ(bridge->requestTakeover(QStringLiteral("sess-a"), "r"),
            BrowserBridgeService::TakeoverOutcome::surfaced);
  ASSERT_TRUE(
      waitLong([&] { return bridge->takeoverHintSessionID() == QStringLiteral("sess-a"); }));
  EXPECT_EQ(bar.form(), BrowserBridgeBar::Form::hidden);  // the hint is another session's
  bridge->requestTakeover(QStringLiteral("sess-b"), "r");
  ASSERT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::request; }));
  EXPECT_EQ(bar.text(), "助手需要你的浏览器");
  EXPECT_EQ(bar.toolTip(), "本次可用动作：snapshot、get");
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    shoot(bar, QStringLiteral("browser-bridge-bar-request-%1").arg(QLatin1String(name)));
  }

  // "这次不用" hides it; a new request shows it again.
  bar.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeDismiss"))->click();
  ASSERT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::hidden; }));
  bridge->requestTakeover(QStringLiteral("sess-b"), "r");
  ASSERT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::request; }));

  // "接进这次会话" binds this session for 30 minutes.
  bar.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeAccept"))->click();
  ASSERT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::boundHere; }));
  // 1800 s less the moments passed: 29 whole minutes, or 30 when not a millisecond passed.
  EXPECT_THAT(bar.text().toStdString(),
              testing::AnyOf("浏览器已接管 · 剩余 29 分", "浏览器已接管 · 剩余 30 分"));
  EXPECT_EQ(bridge->binding()->sessionID, "sess-b");
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    shoot(bar, QStringLiteral("browser-bridge-bar-bound-here-%1").arg(QLatin1String(name)));
  }

  // Another session sees the orange form, without a tooltip, and takes the browser over.
  bar.setCurrentSessionID(QStringLiteral("sess-c"));
  EXPECT_EQ(bar.form(), BrowserBridgeBar::Form::boundElsewhere);
  EXPECT_EQ(bar.text(), "浏览器接管在另一个会话");
  EXPECT_TRUE(bar.toolTip().isEmpty());
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    shoot(bar, QStringLiteral("browser-bridge-bar-bound-elsewhere-%1").arg(QLatin1String(name)));
  }
  bar.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeTakeOver"))->click();
  ASSERT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::boundHere; }));
  EXPECT_EQ(bridge->binding()->sessionID, "sess-c");

  // Without a session open the orange form stays and its button does nothing.
  bar.setCurrentSessionID(std::nullopt);
  EXPECT_EQ(bar.form(), BrowserBridgeBar::Form::boundElsewhere);
  bar.takeOver();
  QCoreApplication::processEvents();  // a binding would change from the main thread's queue
  EXPECT_EQ(bridge->binding()->sessionID, "sess-c");

  bar.setCurrentSessionID(QStringLiteral("sess-c"));
  bar.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeRelease"))->click();
  EXPECT_TRUE(waitLong([&] { return bar.form() == BrowserBridgeBar::Form::hidden; }));
}

TEST_F(BrowserBridgeWiringTest, TheSetupSheetEditsTheIdsAndShowsTheConnection) {
  EXPECT_EQ(BrowserBridgeSetupView::splitIDs("a, b\nc  d,,"), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(BrowserBridgeSetupView::statusText(true, {}, {"x"}), "扩展已连接，等待握手");
  EXPECT_EQ(BrowserBridgeSetupView::statusText(true, {"snapshot", "get"}, {"x"}),
            "扩展已连接 · 可用动作 snapshot、get");
  EXPECT_EQ(BrowserBridgeSetupView::statusText(false, {}, {"x"}), "扩展未连接");
  EXPECT_EQ(BrowserBridgeSetupView::statusText(false, {}, {}), "已清空扩展 ID · 桥已停用");

  AppServices& services = app();
  auto bridge = makeBridge();
  QList<QUrl> opened;
  BrowserBridgeSetupView sheet({
      .bridge = *bridge,
      .state = services.state(),
      .theme = services.theme(),
      .storeURL = QStringLiteral("https://store.velto.test/detail/") + kDefaultID,
      .openURL = [&](const QUrl& address) { opened.append(address); },
  });
  sheet.show();
  // With nothing stored, the editor holds the built-in id alone.
  EXPECT_EQ(sheet.editor()->toPlainText(), kDefaultID);
  EXPECT_TRUE(sheet.saveResultText().isEmpty());
  auto* status = sheet.findChild<QLabel*>(QStringLiteral("BrowserBridgeSetupStatus"));
  EXPECT_EQ(status->text(), "扩展未连接");
  sheet.openStorePage();
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://store.velto.test/detail/" + kDefaultID)});

  // Two ids on one line, one in capitals: stored one per line, in lower case.
  sheet.editor()->setPlainText(kDefaultID.toUpper() + ", " + kOtherID);
  sheet.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeSetupSave"))->click();
  EXPECT_EQ(sheet.editor()->toPlainText(), kDefaultID + "\n" + kOtherID);
  EXPECT_EQ(
      sheet.saveResultText(),
      "已写入 host manifest。回 chrome://extensions 点一下扩展的「重新加载」，让它重新连一次。");

  // A malformed id: the error names it, the typed text stays, nothing is stored.
  const QString typed = kDefaultID + "\n" + QString(31, 'q');
  sheet.editor()->setPlainText(typed);
  sheet.save();
  EXPECT_EQ(sheet.saveResultText(),
            "扩展 ID 格式不对：" + QString(31, 'q') + "（应为 32 个 a–p 字母）");
  EXPECT_EQ(sheet.editor()->toPlainText(), typed);
  EXPECT_EQ(bridge->configuredExtensionIDs(), (QStringList{kDefaultID, kOtherID}));

  // Cleared, then restored.
  sheet.editor()->clear();
  sheet.save();
  ASSERT_TRUE(waitLong([&] { return bridge->extensionIDs().isEmpty(); }));
  EXPECT_EQ(sheet.saveResultText(),
            "已清空并删掉 host manifest，扩展从此连不上。点「恢复默认」可以再打开。");
  EXPECT_EQ(status->text(), "已清空扩展 ID · 桥已停用");
  sheet.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeSetupRestore"))->click();
  EXPECT_EQ(sheet.editor()->toPlainText(), kDefaultID);
  // The text follows the published list, which arrives on the main thread's next turn.
  EXPECT_TRUE(
      waitLong([&] { return sheet.saveResultText().startsWith("已写入 host manifest。"); }));

  // The connection and the handshake show at once.
  RawPeer peer(bridge->socketPath());
  ASSERT_TRUE(waitLong([&] { return status->text() == "扩展已连接，等待握手"; }));
  peer.send({{"type", "hello"}, {"protocol", 1}, {"actions", QJsonArray{"get", "snapshot"}}});
  ASSERT_TRUE(waitLong([&] { return status->text() == "扩展已连接 · 可用动作 snapshot、get"; }));
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    services.theme().setThemeMode(mode);
    shoot(sheet, QStringLiteral("browser-bridge-setup-%1").arg(QLatin1String(name)));
  }

  services.state().setShowingBrowserBridgeSetup(true);
  sheet.findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeSetupClose"))->click();
  EXPECT_FALSE(services.state().showingBrowserBridgeSetup());
}

TEST_F(BrowserBridgeWiringTest, TheAppStatePresentsAndDismissesTheSheet) {
  AppServices& services = app();
  services.state().setShowingBrowserBridgeSetup(true);
  QDialog* dialog = nullptr;
  ASSERT_TRUE(waitLong([&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->findChild<BrowserBridgeSetupView*>())
        dialog = qobject_cast<QDialog*>(window);
    }
    return dialog != nullptr;
  }));
  // A sheet of the main window, window-modal.
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("浏览器接管"));
  EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Sheet);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    services.theme().setThemeMode(mode);
    shoot(*dialog, QStringLiteral("browser-bridge-sheet-%1").arg(QLatin1String(name)));
  }
  dialog->findChild<QAbstractButton*>(QStringLiteral("BrowserBridgeSetupClose"))->click();
  EXPECT_FALSE(services.state().showingBrowserBridgeSetup());
  EXPECT_TRUE(waitLong([&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->findChild<BrowserBridgeSetupView*>()) return false;
    }
    return true;
  }));
}

}  // namespace
