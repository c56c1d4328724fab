// A small program that draws the sidebar for the documentation's screenshots:
// "velto_sidebar_snapshot <out.png> <light|dark>
// <expanded|collapsed|new-project|user-menu|delete-confirmation>". It makes the app's services
// against the fake service in a fresh HOME, signed in, with a few sessions, a staged update and
// today's credit, and writes the sidebar's picture at its width (or the new-project sheet's, the
// sidebar with its user menu open, or a window with the sidebar under a delete confirmation).
#include "SnapshotFixture.h"
#include "app/AppServices.h"
#include "app/wiring/Shell.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/SidebarServices.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "support/FakeService.h"
#include "ui/AppFont.h"
#include "ui/KitMenu.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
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
  if (argc != 4) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  const bool dark = QByteArray(argv[2]) == "dark";
  const bool collapsed = QByteArray(argv[3]) == "collapsed";
  const bool sheet = QByteArray(argv[3]) == "new-project";
  const bool userMenu = QByteArray(argv[3]) == "user-menu";
  const bool confirmation = QByteArray(argv[3]) == "delete-confirmation";

  FakeService fake;
  if (!fake.start()) return 3;
  stageSignedInReplies(fake);
  if (userMenu)
    fake.onAction(
        QStringLiteral("tenant_list"),
        FakeReply::envelope(QJsonObject{
            {"tenants",
             QJsonArray{QJsonObject{{"tenant_code", "demo"}, {"tenant_name", "示例公司"}},
                        QJsonObject{{"tenant_code", "north"}, {"tenant_name", "北区门店"}}}}}));

  auto credentials = std::make_unique<MemoryCredentialStore>();
  credentials->write(QStringLiteral("velto.device_token"), QStringLiteral("tok"));
  registerAppFonts();
  AppServices services(DeploymentSettings::pointingAt(fake.baseURL()), std::move(credentials));
  services.config().setDeviceId(QStringLiteral("device-1"));
  services.config().setUserUnionId(QStringLiteral("user-1"));
  services.config().setTenantCode(QStringLiteral("demo"));
  services.settings().setValue(QStringLiteral("app.theme.mode"),
                               dark ? QStringLiteral("dark") : QStringLiteral("light"));
  services.makeThemeManager();
  Wiring::wireAll(services);
  services.state().setUserName(QStringLiteral("林小满"));
  services.state().setTenantName(QStringLiteral("示例公司"));
  services.updates().setStagedVersion(QStringLiteral("2.6.0"));
  services.updates().setUpdateReady(true);

  QWidget* sidebar = nullptr;
  QWidget* host = nullptr;
  if (confirmation) {
    // The confirmation covers the whole window, so the sidebar sits in one of a usual width.
    host = new QWidget;
    host->resize(640, 760);
    QWidget* column = Wiring::makeSidebarView(services, false, false);
    column->setParent(host);
    column->setGeometry(0, 0, 240, 760);
    sidebar = host;
  } else if (sheet) {
    QDir(root).mkpath(QStringLiteral("Documents/门店经营"));
    auto* newProject = new NewProjectSheet(services.containers(), services.theme(), {});
    newProject->form().name = QStringLiteral("门店经营");
    newProject->setSource(NewProjectForm::Source::newFolder);
    sidebar = newProject;
  } else {
    sidebar = Wiring::makeSidebarView(services, collapsed, collapsed);
    sidebar->resize(collapsed ? 64 : 240, 760);
  }
  sidebar->show();

  int status = 4;
  QTimer::singleShot(1200, [&] {
    auto* column = sidebar->findChild<SidebarView*>();
    if (!column) column = qobject_cast<SidebarView*>(sidebar);
    if (userMenu && column) column->toggleUserMenu();
    if (confirmation && column && !column->conversationRows().isEmpty())
      column->conversationRows().first()->requestDelete();
  });
  QTimer::singleShot(1800, [&] {
    QPixmap picture = sidebar->grab();
    auto* column = qobject_cast<SidebarView*>(sidebar);
    if (userMenu && column && column->userMenu()) {
      // The menu is a window of its own: drawn over the sidebar where it opened.
      QWidget* menu = column->userMenu();
      QPainter painter(&picture);
      painter.drawPixmap(menu->geometry().topLeft() - sidebar->mapToGlobal(QPoint(0, 0)),
                         menu->grab());
    }
    status = picture.save(out) ? 0 : 5;
    QCoreApplication::quit();
  });
  QApplication::exec();
  delete sidebar;
  return status;
}
