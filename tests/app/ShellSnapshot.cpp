// A small program that draws the main window as the app launches it, for the screenshots of
// the documentation: "velto_shell_snapshot <out.png> <light|dark> <signed-in|signed-out>
// [tray-menu]". It runs the app's launch on its services against the fake service, in a fresh
// HOME, signed in (with a stored identity and tenant) or not, and writes the main window's
// picture, or with "tray-menu" the menu of the menu-bar item.
#include "SnapshotFixture.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/MenuBarManager.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/FakeReply.h"
#include "support/FakeService.h"
#include "ui/AppFont.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QTemporaryDir home;
  const QByteArray root = home.path().toUtf8();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/.config");
  qputenv("XDG_DATA_HOME", root + "/.local/share");
  qputenv("XDG_STATE_HOME", root + "/.local/state");
  QApplication application(argc, argv);
  if (argc != 4 && argc != 5) return 2;
  const bool trayMenu = argc == 5 && QByteArray(argv[4]) == "tray-menu";
  const QString out = QString::fromLocal8Bit(argv[1]);
  const bool dark = QByteArray(argv[2]) == "dark";
  const bool signedIn = QByteArray(argv[3]) == "signed-in";

  FakeService fake;
  if (!fake.start()) return 3;
  if (signedIn) stageSignedInReplies(fake);
  fake.onAction(QStringLiteral("tenant_info"),
                FakeReply::envelope(QJsonObject{{"tenant_name", QStringLiteral("示例公司")}}));
  auto credentials = std::make_unique<MemoryCredentialStore>();
  if (signedIn) credentials->write(QStringLiteral("velto.device_token"), QStringLiteral("tok"));
  AppServices services(DeploymentSettings::pointingAt(fake.baseURL()), std::move(credentials));
  if (signedIn) {
    // The native chat column, which this build has, in place of the web chat.
    services.settings().setValue(QStringLiteral("web_chat_native_fallback"), true);
    services.config().setDeviceId(QStringLiteral("device-1"));
    services.config().setUserUnionId(QStringLiteral("user-1"));
    services.config().setUserName(QStringLiteral("小王"));
    services.config().setTenantCode(QStringLiteral("demo"));
  }
  services.settings().setValue(QStringLiteral("app.theme.mode"),
                               dark ? QStringLiteral("dark") : QStringLiteral("light"));
  registerAppFonts();  // as the launch does before it makes the theme
  services.makeThemeManager();
  Wiring::wireAll(services);
  AppDelegate delegate(services, application);
  delegate.begin();
  delegate.willFinishLaunching();
  delegate.didFinishLaunching({QStringLiteral("Velto")}, {});

  int status = 4;
  QTimer::singleShot(1500, [&] {
    if (trayMenu) {
      services.state().setRemoteServiceStatus(ServiceStatus::normal);
      if (QMenu* menu = services.menuBar().menu()) {
        menu->adjustSize();
        status = menu->grab().save(out) ? 0 : 5;
      }
      QCoreApplication::quit();
      return;
    }
    if (QWidget* window = services.windows().mainWindow())
      status = window->grab().save(out) ? 0 : 5;
    QCoreApplication::quit();
  });
  QApplication::exec();
  return status;
}
