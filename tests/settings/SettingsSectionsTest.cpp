// What each section's snapshot holds and what its actions do, against the fake service and
// real files in the temporary HOME.
#include "SettingsTestBed.h"

#include "features/accesskeys/CliKeyJson.h"
#include "platform/AtomicFile.h"

#include <QDate>
#include <QFile>

namespace {

const QString kKeys = QStringLiteral("/api/cli/keys");

}  // namespace

class SettingsSectionsTest : public SettingsTestBed {
 protected:
  // The answer of one action in `section`, with its snapshot.
  QJsonObject act(const QString& section, const QString& op, const QJsonObject& args = {}) {
    return roundTrip("settings.action", request(section, {{"op", op}, {"args", args}}));
  }
};

TEST_F(SettingsSectionsTest, PausingAScheduleTogglesItOnTheServiceAndReloadsTheList) {
  tasksBoardOff();
  fake.onAction(
      QStringLiteral("reminders_list"),
      FakeReply::envelope(QJsonArray{QJsonObject{{"id", 42},
                                                 {"job_id", "j-42"},
                                                 {"description", "每周一写周报"},
                                                 {"trigger_type", "cron"},
                                                 {"execution_count", 3},
                                                 {"miss_policy", "run_late"}},
                                     // A paused one-time job that already ran is not listed.
                                     QJsonObject{{"id", 7},
                                                 {"job_id", "j-7"},
                                                 {"description", "已过期"},
                                                 {"is_active", false},
                                                 {"execution_count", 1}}}));
  fake.on("GET", "/api/native/pending_tasks", FakeReply::json(QJsonArray{QJsonObject{}}));
  fake.onAction(QStringLiteral("reminder_toggle"), FakeReply::envelope(QJsonObject{}));

  const QJsonObject snapshot = subscribe("schedules").value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("hiddenSections"), QJsonArray{});
  EXPECT_EQ(fieldOf(snapshot, "queue").value("value"), "1");
  const QJsonArray rows = snapshot.value("rows").toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).toObject().value("id"), "42");
  EXPECT_EQ(rows.at(0).toObject().value("detail").toString().split('\n').value(4),
            "离线：延后执行");
  EXPECT_EQ(opsOf(rows.at(0).toObject().value("actions").toArray()),
            (QStringList{"schedules.pause", "schedules.delete"}));

  const QJsonObject answer = act("schedules", "schedules.pause", {{"id", "42"}});
  EXPECT_EQ(answer.value("ok"), true);
  const QList<RecordedRequest> toggles = fake.requestsFor(QStringLiteral("reminder_toggle"));
  ASSERT_EQ(toggles.size(), 1);
  EXPECT_EQ(toggles.at(0).json(), (QJsonObject{{"reminder_id", 42}, {"is_active", false}}));
  EXPECT_EQ(fake.requestsFor(QStringLiteral("reminders_list")).size(), 2);

  // An id sent as a number counts as none.
  EXPECT_EQ(act("schedules", "schedules.delete", {{"id", 42}}).value("error"),
            "任务不在当前列表，请刷新");
}

TEST_F(SettingsSectionsTest, WhileTheTaskBoardManagesSchedulesTheSectionIsHiddenAndRefuses) {
  const QJsonObject snapshot = subscribe("schedules").value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("notices"), QJsonArray{"定时任务已由Pelko的活儿统一管理"});
  EXPECT_TRUE(snapshot.value("rows").toArray().isEmpty());
  EXPECT_EQ(act("schedules", "schedules.refresh").value("error"), "请从Pelko的活儿管理定时任务");
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("reminders_list")).isEmpty());
}

TEST_F(SettingsSectionsTest, ANewKeyIsAnsweredOnceWithItsSecretAndSetupText) {
  fake.on("GET", kKeys,
          FakeReply::envelope(
              QJsonObject{{"list", QJsonArray{cliKeyJson(3, "active", "旧电脑", {"doc:read"},
                                                         {{"expiringSoon", true}})}},
                          {"revoked", QJsonArray{cliKeyJson(2, "revoked", "废弃", {"doc:read"})}},
                          {"revokedTotal", 1},
                          {"tenantCode", "tenant-1"}}));
  const QString secret = QStringLiteral("tq_live_8f2c1d");
  QJsonObject created = cliKeyJson(9, "active", "Claude Code · 林的笔记本", {"doc:read"});
  created.insert("key", secret);
  fake.on("POST", kKeys, FakeReply::envelope(created));

  const QJsonObject snapshot = subscribe("cliKeys").value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("defaultLabel"), "Claude Code · 林的笔记本");
  EXPECT_FALSE(snapshot.value("scopes").toArray().isEmpty());
  EXPECT_FALSE(snapshot.contains("grid"));

  const QJsonObject answer =
      act("cliKeys", "keys.create",
          {{"label", "Claude Code · 林的笔记本"}, {"scopes", QJsonArray{"doc:read"}}});
  ASSERT_EQ(answer.value("ok"), true) << answer.value("error").toString().toStdString();
  EXPECT_EQ(answer.value("message"), "密钥已生成，请立即保存");
  EXPECT_EQ(answer.value("secret"), secret);
  const QStringList snippet = answer.value("snippet").toString().split('\n');
  ASSERT_EQ(snippet.size(), 20);
  EXPECT_EQ(snippet.at(1), "curl -fsSL https://cli.velto.test/tq-cli/install.sh | sh");
  EXPECT_EQ(snippet.at(5), "{\"key\": \"" + secret + "\"}");
  EXPECT_EQ(snippet.at(19), "}");
  EXPECT_EQ(keys->created(), std::nullopt) << "the page's key is not kept for the tab";

  const QJsonObject next = act("cliKeys", "keys.revoked");
  EXPECT_FALSE(next.contains("secret") || next.contains("snippet"));
  const QJsonArray rows = next.value("snapshot").toObject().value("rows").toArray();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_TRUE(rows.at(0).toObject().value("title").toString().endsWith(" · 即将到期"));
  EXPECT_TRUE(rows.last().toObject().value("actions").toArray().isEmpty()) << "revoked key";
}

TEST_F(SettingsSectionsTest, KeyAndOtherActionsRefuseWithTheirTexts) {
  fake.on("GET", kKeys,
          FakeReply::envelope(QJsonObject{
              {"list", QJsonArray{cliKeyJson(3, "active", "旧电脑", {"doc:read", "gone:scope"})}},
              {"revoked", QJsonArray{cliKeyJson(2, "revoked", "废弃", {"doc:read"})}},
              {"tenantCode", "tenant-1"}}));
  ASSERT_FALSE(subscribe("cliKeys").isEmpty());
  act("cliKeys", "keys.revoked");  // the revoked key joins the list the ops look in
  struct Case {
    const char* name;
    QString section;
    QString op;
    QJsonObject args;
    QString error;
  };
  const Case cases[] = {
      {"label too long",
       "cliKeys",
       "keys.create",
       {{"label", QString(121, QChar(0x6587))}, {"scopes", QJsonArray{"doc:read"}}},
       "请填写有效备注名"},
      {"scopes missing", "cliKeys", "keys.create", {{"label", "x"}}, "列表参数格式不正确"},
      {"unknown scope",
       "cliKeys",
       "keys.create",
       {{"label", "x"}, {"scopes", QJsonArray{"nope"}}},
       "存在未知权限，请刷新目录后重试"},
      {"key id as number",
       "cliKeys",
       "keys.label",
       {{"id", 3}, {"label", "y"}},
       "密钥不在当前列表，请刷新"},
      {"rename a revoked key",
       "cliKeys",
       "keys.label",
       {{"id", "2"}, {"label", "y"}},
       "密钥已撤销，不能改名"},
      {"renew a revoked key", "cliKeys", "keys.renew", {{"id", "2"}}, "密钥已撤销，请生成新的密钥"},
      {"scopes changed elsewhere",
       "cliKeys",
       "keys.scopes",
       {{"id", "3"},
        {"expectedScopes", QJsonArray{"doc:read"}},
        {"scopes", QJsonArray{"doc:read"}}},
       "权限已在其他入口修改，请刷新后重试"},
      {"adding an unknown scope",
       "cliKeys",
       "keys.scopes",
       {{"id", "3"},
        {"expectedScopes", QJsonArray{"gone:scope", "doc:read", "doc:read"}},
        {"scopes", QJsonArray{"gone:scope", "new:scope"}}},
       "不能新增未知权限"},
      {"feishu before its state is known", "general", "feishu.authorize", {}, "当前企业未接入飞书"},
      {"install without a package", "about", "update.install", {}, "更新包尚未就绪或正在安装"},
  };
  for (const Case& c : cases) {
    const QJsonObject answer = act(c.section, c.op, c.args);
    EXPECT_EQ(answer.value("error").toString(), c.error) << c.name;
  }
  // A failed action's record tells the page not to retry by itself.
  const QJsonObject after = roundTrip("settings.get", request("about"));
  const QJsonArray records = after.value("snapshot").toObject().value("operations").toArray();
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records.at(0).toObject().value("state"), "unknown");
  EXPECT_EQ(records.at(0).toObject().value("message"),
            "操作失败或结果未知，请刷新核对，勿自动重试");
}

TEST_F(SettingsSectionsTest, LogsShowTheViewerLogsTailOnlyWhileExpandedAndClearEmptiesIt) {
  const QString viewer = viewerLog();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(viewer).absolutePath()));
  QStringList lines;
  for (int i = 0; i < 250; ++i) lines << QStringLiteral("第 %1 行").arg(i);
  ASSERT_TRUE(writeFileAtomically(viewer, lines.join('\n').toUtf8()));

  const QJsonObject collapsed = subscribe("logs").value("snapshot").toObject();
  EXPECT_TRUE(collapsed.value("rows").toArray().isEmpty());
  EXPECT_EQ(fieldOf(collapsed, "path").value("value"), viewer);

  const QJsonObject expanded = act("logs", "logs.toggle").value("snapshot").toObject();
  const QJsonArray rows = expanded.value("rows").toArray();
  ASSERT_EQ(rows.size(), 200);
  EXPECT_EQ(rows.at(0).toObject().value("detail"), "第 50 行");
  EXPECT_EQ(rows.at(199).toObject().value("detail"), "第 249 行");
  EXPECT_EQ(expanded.value("notices"), QJsonArray{"展示本地查看日志最近 200 行，读取最多 128KB。"});

  const QJsonObject cleared = act("logs", "logs.clear").value("snapshot").toObject();
  QFile file(viewer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("第 249 行"));
  EXPECT_EQ(file.size(), 0);
  ASSERT_EQ(cleared.value("rows").toArray().size(), 1);  // the one empty line of an empty file
  EXPECT_EQ(cleared.value("rows").toArray().at(0).toObject().value("detail"), "");
}

TEST_F(SettingsSectionsTest, DiagnosticsMakeOneIdShowSeriousIncidentsAndExportWhereChosen) {
  for (int i = 0; i < 8; ++i)
    incidents->record(QStringLiteral("crash_%1").arg(i),
                      i % 2 ? IncidentRecorder::Severity::error : IncidentRecorder::Severity::warn,
                      "app", "c", QStringLiteral("第 %1 次").arg(i));
  const QJsonObject snapshot = subscribe("diagnostics").value("snapshot").toObject();
  const QString diagId = fieldOf(snapshot, "diagId").value("value").toString();
  EXPECT_TRUE(QRegularExpression("^d_[0-9A-F]{16}$").match(diagId).hasMatch())
      << diagId.toStdString();
  EXPECT_EQ(fieldOf(snapshot, "screenRecording").value("value"), "已授权");
  EXPECT_EQ(fieldOf(snapshot, "fullDisk").value("value"), "已授权");
  QStringList shown;
  for (const QJsonValue& row : snapshot.value("rows").toArray())
    shown << row.toObject().value("title").toString();
  EXPECT_EQ(shown, (QStringList{"crash_7", "crash_5", "crash_3", "crash_1"}));

  exportDestination.reset();
  const QJsonObject cancelled = act("diagnostics", "diagnostics.export");
  EXPECT_EQ(cancelled.value("status"), "cancelled");
  EXPECT_EQ(cancelled.value("message"), "已取消导出");

  const QJsonObject again = roundTrip("settings.get", request("diagnostics"));
  EXPECT_EQ(fieldOf(again.value("snapshot").toObject(), "diagId").value("value"), diagId);

  act("diagnostics", "logs.open");
  act("diagnostics", "diagnostics.open");
  act("general", "config.open");
  EXPECT_EQ(openedFolders, (QStringList{folder.filePath(QStringLiteral("logs")),
                                        folder.filePath(QStringLiteral("logs/diagnostics")),
                                        QDir::homePath() + QStringLiteral("/.corvan_client")}));
}

// The page's about section says what the native about tab says after a hand-off: the package
// waits to be installed, where it lies, and a way to open its folder.
TEST_F(SettingsSectionsTest, AboutSaysWhereTheHandedOverPackageWaits) {
  updates.setHandedOverPackage(QStringLiteral("/tmp/velto-x/velto_update_1/velto_2.4.0_amd64.deb"));
  const QJsonObject snapshot = subscribe("about").value("snapshot").toObject();
  EXPECT_EQ(fieldOf(snapshot, "update").value("value"), "安装包已交给你，安装后重启 Velto");
  EXPECT_EQ(fieldOf(snapshot, "packageFolder").value("label"), "安装包位置");
  EXPECT_EQ(fieldOf(snapshot, "packageFolder").value("value"), "/tmp/velto-x/velto_update_1");
  QStringList labels;
  for (const QJsonValue& action : snapshot.value("actions").toArray())
    labels << action.toObject().value("label").toString();
  EXPECT_EQ(labels, QStringList({"检查更新", "打开文件夹"}));
  EXPECT_EQ(act("about", "update.openFolder").value("ok"), true);
  EXPECT_EQ(openedFolders, QStringList{"/tmp/velto-x/velto_update_1"});
  // Installed: back to the newest version, and nothing to open.
  updates.setHandedOverPackage(std::nullopt);
  EXPECT_EQ(act("about", "update.openFolder").value("error"), "没有等待安装的安装包");
  EXPECT_EQ(fieldOf(subscribe("about").value("snapshot").toObject(), "update").value("value"),
            "已是最新版本");
}

TEST_F(SettingsSectionsTest, AboutFollowsTheUpdateServiceAndUpdateCheckIsAccepted) {
  updates.setUpdateAvailable(true);
  updates.setLatestVersion(QStringLiteral("2.4.0"));
  updates.setReleaseNotes(QStringLiteral("- 新增设置页"));
  QJsonObject snapshot = subscribe("about").value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("attentionSections"), QJsonArray{"about"});
  EXPECT_EQ(fieldOf(snapshot, "update").value("value"), "发现新版本 2.4.0");
  EXPECT_EQ(fieldOf(snapshot, "update").value("status"), "ok");
  // The build stamps its day, as it stamps its commit.
  EXPECT_TRUE(QDate::fromString(fieldOf(snapshot, "date").value("value").toString(), Qt::ISODate)
                  .isValid());
  EXPECT_EQ(fieldOf(snapshot, "latestVersion").value("value"), "2.4.0");
  EXPECT_EQ(snapshot.value("rows").toArray().size(), 1);

  const QJsonObject checking = act("about", "update.check");
  EXPECT_EQ(checking.value("ok"), true);
  EXPECT_EQ(checking.value("status"), "accepted");
  EXPECT_EQ(checking.value("message"), "已开始检查更新");
  EXPECT_EQ(updates.checks, QList<bool>{true});
  EXPECT_EQ(act("about", "update.check").value("error"), "更新操作正在进行");
  // The check ended with an error: the running record follows it.
  updates.setIsChecking(false);
  updates.setUpdateError(QStringLiteral("网络异常"));
  adapter->pushChange();
  ASSERT_GE(sentOf("settings.changed"), 1);
  snapshot = page->sent.constLast().payload.value("snapshot").toObject();
  const QJsonObject record = snapshot.value("operations").toArray().first().toObject();
  EXPECT_EQ(record.value("state"), "failed");
  EXPECT_EQ(record.value("message"), "更新失败：网络异常");
  EXPECT_EQ(snapshot.value("actions").toArray().at(0).toObject().value("label"), "重试检查更新");
}
