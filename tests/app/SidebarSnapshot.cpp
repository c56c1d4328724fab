// A small program that draws the sidebar for the documentation's screenshots:
// "velto_sidebar_snapshot <out.png> <light|dark> <expanded|collapsed|new-project>". It makes the
// app's services against the fake service in a fresh HOME, signed in, with a few sessions, a
// staged update and today's credit, and writes the sidebar's picture at its width (or the
// new-project sheet's).
#include "app/AppServices.h"
#include "app/UpdateCheckService.h"
#include "app/Wiring.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "support/FakeReply.h"
#include "support/FakeService.h"
#include "ui/AppFont.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

namespace {

QJsonObject snapshotSession(const QString& id, const QString& title, const QString& message,
                            qint64 minutesAgo, const QJsonObject& extra = {}) {
  QJsonObject row{{"id", id},
                  {"title", title},
                  {"last_message", message},
                  {"updated_at",
                   QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString(Qt::ISODate)},
                  {"created_at", "2026-01-01T00:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row.insert(it.key(), it.value());
  return row;
}

}  // namespace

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

  FakeService fake;
  if (!fake.start()) return 3;
  const QJsonArray sessions{
      snapshotSession("s1", "Q3 门店毛利分析", "已整理出三家门店的毛利变化", 3,
                      {{"container_id", "p1"}}),
      snapshotSession("s2", "周报润色", "这是润色后的周报全文", 42),
      snapshotSession("s3", "合同条款审查", "第 7 条的违约金比例偏高", 60 * 26,
                      {{"agent_id", "e1"}}),
      snapshotSession("s4", "出差报销清单", "发票已按日期排好", 60 * 24 * 3),
      snapshotSession("s5", "", "帮我把这份会议纪要整理成待办清单，按负责人分组", 60 * 24 * 12),
      snapshotSession("s6", "新品发布会问答稿", "补充了十个可能被问到的问题", 60 * 24 * 20)};
  fake.on("GET", QStringLiteral("/api/native/sessions*"),
          FakeReply::json(QJsonObject{{"sessions", sessions}}));
  fake.on("GET", QStringLiteral("/api/native/containers*"),
          FakeReply::json(
              QJsonObject{{"containers", QJsonArray{QJsonObject{{"id", "p1"},
                                                                {"type", "project"},
                                                                {"name", "门店经营"},
                                                                {"folder_path", "/tmp/stores"},
                                                                {"session_count", 4}}}}}));
  fake.on("GET", QStringLiteral("/api/native/experts"),
          FakeReply::json(QJsonObject{
              {"experts", QJsonArray{QJsonObject{{"expert_id", "e1"}, {"name", "法务顾问"}}}}}));
  fake.on("GET", QStringLiteral("/api/v2/balance/today_usage"),
          FakeReply::envelope(QJsonObject{{"daily_force_limit", 20000},
                                          {"daily_force_remaining", 12480},
                                          {"today_force_used", 7520}}));
  fake.onAction(QStringLiteral("tenant_list"),
                FakeReply::envelope(QJsonObject{
                    {"tenants", QJsonArray{QJsonObject{{"tenant_code", "demo"},
                                                       {"tenant_name", "示例公司"}}}}}));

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
  if (sheet) {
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
  QTimer::singleShot(1500, [&] {
    status = sidebar->grab().save(out) ? 0 : 5;
    QCoreApplication::quit();
  });
  QApplication::exec();
  delete sidebar;
  return status;
}
