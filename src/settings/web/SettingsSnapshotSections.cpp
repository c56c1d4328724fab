#include "settings/web/SettingsSnapshotParts.h"
#include "settings/web/SettingsWebAdapter.h"

#include "chat/engine/ScheduleItemText.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/UpdateCheckService.h"
#include "features/accesskeys/CliKeyService.h"
#include "platform/BuildInfo.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

using namespace SettingsSnapshotParts;

namespace {

QString keyTimeText(const CliKeyTime& time, const QString& fallback) {
  if (const QDateTime* at = time.at())
    return QLocale::system().toString(at->toLocalTime(), QLocale::ShortFormat);
  if (const QString* text = time.unparsed()) return *text;
  return fallback;
}

QString keyStatusText(const CliAccessKey& key) {
  if (key.expiringSoon) return QStringLiteral("即将到期");
  return SettingsSnapshotParts::keyStatusText(key.status);
}

QJsonObject keyRow(const CliAccessKey& key) {
  QJsonArray actions;
  if (key.status.kind != CliKeyStatus::Kind::revoked) {
    if (key.renewable || key.expiringSoon)
      actions.append(action(QStringLiteral("keys.renew"),
                            key.renewable ? QStringLiteral("重新启用") : QStringLiteral("续期"),
                            QStringLiteral("确认续期或重新启用这枚密钥？")));
    actions.append(action(QStringLiteral("keys.scopes"), QStringLiteral("修改权限")));
    actions.append(action(QStringLiteral("keys.label"), QStringLiteral("改名")));
    actions.append(
        action(QStringLiteral("keys.revoke"), QStringLiteral("撤销"),
               QStringLiteral("永久撤销「") + key.label + QStringLiteral("」？此操作不可恢复。")));
  }
  QJsonObject built = row(
      QString::number(key.id),
      key.label + QStringLiteral(" · ") + key.keyPrefix + QStringLiteral(" · ") +
          keyStatusText(key),
      QStringLiteral("到期：") + keyTimeText(key.expiresAt, QStringLiteral("未提供")) +
          QStringLiteral("\n最后使用：") + keyTimeText(key.lastUsedAt, QStringLiteral("从未使用")),
      actions);
  built.insert(QStringLiteral("scopes"), QJsonArray::fromStringList(key.scopes));
  built.insert(QStringLiteral("label"), key.label);
  return built;
}

QString riskName(CliKeyScope::Risk risk) {
  switch (risk) {
    case CliKeyScope::Risk::safe:
      return QStringLiteral("Safe");
    case CliKeyScope::Risk::caution:
      return QStringLiteral("Caution");
    case CliKeyScope::Risk::billed:
      return QStringLiteral("Billed");
    case CliKeyScope::Risk::danger:
      break;
  }
  return QStringLiteral("Danger");
}

bool isScheduleListed(const ScheduleItem& item) {
  return item.isActive || item.triggerType != QLatin1String("date") ||
         item.nextRunTime.has_value() || item.executionCount == 0;
}

QJsonObject scheduleRow(const ScheduleItem& item) {
  const QStringList detail = {
      ScheduleItemText::executorLabel(item) + QStringLiteral(" · ") +
          (item.taskType == QLatin1String("ai_task") ? QStringLiteral("AI任务")
                                                     : QStringLiteral("提醒")) +
          QStringLiteral(" · ") + (item.isActive ? QStringLiteral("启用") : QStringLiteral("暂停")),
      ScheduleItemText::triggerDescription(item),
      QStringLiteral("下次：") + ScheduleItemText::nextRunDisplay(item),
      (item.knownExecutionCount
           ? QStringLiteral("执行 ") + QString::number(*item.knownExecutionCount) +
                 QStringLiteral(" 次")
           : QStringLiteral("执行次数未知")) +
          QStringLiteral(" · ") + item.lastStatus.value_or(QStringLiteral("尚未执行")),
      QStringLiteral("离线：") + (item.missPolicy == QLatin1String("run_late")
                                      ? QStringLiteral("延后执行")
                                      : QStringLiteral("跳过")),
  };
  return row(QString::number(item.id), item.description, detail.join(QLatin1Char('\n')),
             {item.isActive ? action(QStringLiteral("schedules.pause"), QStringLiteral("暂停"))
                            : action(QStringLiteral("schedules.enable"), QStringLiteral("启用")),
              action(QStringLiteral("schedules.delete"), QStringLiteral("删除"),
                     QStringLiteral("确定删除此任务？"))});
}

QString grantedText(bool granted) {
  return granted ? QStringLiteral("已授权") : QStringLiteral("未授权");
}

}  // namespace

void SettingsWebAdapter::sectionKeys(QJsonArray& actions, QJsonArray& rows, QStringList& notices,
                                     QJsonObject& extras) {
  const CliKeyService& keys = env_.keys;
  actions = {action(QStringLiteral("keys.refresh"), QStringLiteral("刷新密钥")),
             action(QStringLiteral("keys.create"), QStringLiteral("生成密钥")),
             action(QStringLiteral("keys.revoked"),
                    showRevoked_ ? QStringLiteral("收起已撤销") : QStringLiteral("展开已撤销"))};
  if (keys.load().kind == CliKeyLoad::Kind::loading) notices << QStringLiteral("正在查询密钥列表…");
  if (keys.load().kind == CliKeyLoad::Kind::failed)
    notices << QStringLiteral("列表查询失败：") + keys.load().message;
  if (keys.listMaybeIncomplete()) notices << QStringLiteral("当前跨租户列表可能不完整，请刷新核对");
  const CliKeyCatalogue& catalogue = keys.catalogue();
  if (catalogue.isFallback) notices << QStringLiteral("权限目录可能不是最新，请刷新后核对");
  notices << QStringLiteral("有效组 ") + QString::number(keys.keys().size()) +
                 QStringLiteral(" 枚；已撤销共 ") + QString::number(keys.revokedTotal()) +
                 QStringLiteral(" 枚，本次列出 ") + QString::number(keys.revokedKeys().size()) +
                 QStringLiteral(" 枚。列表跨租户平铺。");
  for (const CliAccessKey& key : keys.keys()) rows.append(keyRow(key));
  if (showRevoked_)
    for (const CliAccessKey& key : keys.revokedKeys()) rows.append(keyRow(key));

  QJsonArray scopes;
  for (const CliKeyScope& scope : catalogue.scopes)
    scopes.append(QJsonObject{
        {QStringLiteral("id"), scope.id},
        {QStringLiteral("title"), scope.title},
        {QStringLiteral("detail"),
         scope.consequence ? scope.detail + QLatin1Char('\n') + *scope.consequence : scope.detail},
        {QStringLiteral("risk"), riskName(scope.risk)},
        {QStringLiteral("defaultOn"), scope.isDefault}});
  QJsonArray presets;
  for (const CliKeyScopePreset& preset : catalogue.presets)
    presets.append(
        QJsonObject{{QStringLiteral("key"), preset.id},
                    {QStringLiteral("title"), preset.title},
                    {QStringLiteral("detail"), preset.detail},
                    {QStringLiteral("scopes"), QJsonArray::fromStringList(preset.scopes)},
                    {QStringLiteral("warn"), preset.warn.value_or(QString())}});
  extras.insert(QStringLiteral("scopes"), scopes);
  extras.insert(QStringLiteral("presets"), presets);
  if (catalogue.grid) {
    const auto cell = [](const std::optional<QString>& id) {
      return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray grid;
    for (const CliKeyScopeGrid::Row& gridRow : catalogue.grid->rows)
      grid.append(QJsonObject{{QStringLiteral("key"), gridRow.key},
                              {QStringLiteral("title"), gridRow.title},
                              {QStringLiteral("read"), cell(gridRow.read)},
                              {QStringLiteral("write"), cell(gridRow.write)}});
    QJsonObject titles;
    for (const CliKeyScopeGrid::Column& column : catalogue.grid->columns)
      titles.insert(column.key, column.title);
    extras.insert(QStringLiteral("grid"), grid);
    extras.insert(QStringLiteral("gridTitles"), titles);
  }
  extras.insert(QStringLiteral("defaultLabel"),
                suggestedKeyLabel(CliTool::claudeCode, env_.deviceName));
}

void SettingsWebAdapter::sectionSchedules(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows,
                                          QStringList& notices) {
  if (schedulesManagedByTaskBoard()) {
    notices << QStringLiteral("定时任务已由Pelko的活儿统一管理");
    return;
  }
  fields = {field(QStringLiteral("queue"), QStringLiteral("本设备待执行"),
                  queued_ ? QString::number(*queued_) : QStringLiteral("未知 / 尚未查询成功"))};
  actions = {action(QStringLiteral("schedules.refresh"), QStringLiteral("刷新任务"))};
  notices << QStringLiteral("本地任务需要客户端在线；离线行为按任务策略执行。");
  for (const ScheduleItem& item : std::as_const(schedules_))
    if (isScheduleListed(item)) rows.append(scheduleRow(item));
}

void SettingsWebAdapter::sectionDiagnostics(QJsonArray& fields, QJsonArray& actions,
                                            QJsonArray& rows) {
  QString local = QStringLiteral("服务状态未知");
  if (env_.state.localServiceStatus() == ServiceStatus::normal)
    local = QStringLiteral("✓ 服务正常");
  else if (env_.state.localServiceStatus() == ServiceStatus::error)
    local = QStringLiteral("✗ 服务异常");
  fields = {
      field(QStringLiteral("diagId"), QStringLiteral("诊断 ID"), env_.diagnostics.ensureDiagId()),
      field(QStringLiteral("remote"), QStringLiteral("远端服务"), connectionText()),
      field(QStringLiteral("local"), QStringLiteral("本地服务"), local),
      field(QStringLiteral("accessibility"), QStringLiteral("模拟键盘鼠标（XTest）"),
            grantedText(env_.permissions.accessibilityGranted())),
      field(QStringLiteral("screenRecording"), QStringLiteral("读取屏幕画面"),
            grantedText(env_.permissions.screenRecordingGranted())),
      field(QStringLiteral("fullDisk"), QStringLiteral("完全磁盘访问"),
            grantedText(PermissionProbes::hasFullDiskAccess())),
  };
  actions = {
      action(QStringLiteral("diagnostics.refresh"), QStringLiteral("刷新权限状态")),
      action(QStringLiteral("diagnostics.export"), QStringLiteral("导出诊断包")),
      action(QStringLiteral("diagnostics.upload"), QStringLiteral("打包并上报"),
             QStringLiteral("将脱敏诊断包上传用于排查问题？")),
      action(QStringLiteral("diagnostics.open"), QStringLiteral("打开诊断目录")),
      action(QStringLiteral("logs.open"), QStringLiteral("打开日志目录")),
      action(QStringLiteral("permissions.accessibility"), QStringLiteral("检查键鼠模拟")),
      action(QStringLiteral("permissions.screenRecording"), QStringLiteral("检查屏幕画面")),
      action(QStringLiteral("permissions.fullDisk"), QStringLiteral("打开完全磁盘访问设置")),
  };
  // The recorder copies under its own lock; newest first from here.
  QList<IncidentRecorder::Event> recent = env_.incidents.recent(40);
  std::reverse(recent.begin(), recent.end());
  for (const IncidentRecorder::Event& event : std::as_const(recent)) {
    if (event.severity != IncidentRecorder::Severity::error &&
        event.severity != IncidentRecorder::Severity::critical)
      continue;
    rows.append(row(
        QString::number(event.occurredAt) + event.eventName, event.eventName,
        QLocale::system().toString(QDateTime::fromSecsSinceEpoch(event.occurredAt).toLocalTime(),
                                   QLocale::ShortFormat) +
            QLatin1Char('\n') + event.message));
    if (rows.size() == 5) break;
  }
}

void SettingsWebAdapter::sectionLogs(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows,
                                     QStringList& notices) {
  fields = {field(QStringLiteral("path"), QStringLiteral("当前日志文件"), env_.viewerLogFile)};
  actions = {
      action(QStringLiteral("logs.toggle"),
             expandedLogs_ ? QStringLiteral("收起日志") : QStringLiteral("展开日志")),
      action(QStringLiteral("logs.refresh"), QStringLiteral("刷新日志")),
      action(QStringLiteral("logs.clear"), QStringLiteral("清空当前日志"),
             QStringLiteral("清空本地查看日志？此操作不可撤销。")),
      action(QStringLiteral("logs.open"), QStringLiteral("打开日志目录")),
  };
  if (!expandedLogs_) return;
  for (qsizetype i = 0; i < logLines_.size(); ++i)
    rows.append(row(QString::number(i), QString(), logLines_.at(i)));
  notices << QStringLiteral("展示本地查看日志最近 200 行，读取最多 128KB。");
}

void SettingsWebAdapter::sectionAbout(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows,
                                      QStringList& notices) {
  const UpdateCheckService& updates = env_.updates;
  const bool busy = updateBusy();
  const QString version = BuildInfo::shortVersion();
  const QString build = BuildInfo::buildSHA();
  QJsonObject update =
      field(QStringLiteral("update"), QStringLiteral("更新状态"), updateStatusLine());
  update.insert(QStringLiteral("status"), busy                    ? QStringLiteral("busy")
                                          : updates.updateError() ? QStringLiteral("error")
                                                                  : QStringLiteral("ok"));
  fields = {
      field(QStringLiteral("version"), QStringLiteral("客户端版本"),
            version.isEmpty() ? QStringLiteral("0.0.0") : version),
      field(QStringLiteral("build"), QStringLiteral("客户端构建"),
            build.isEmpty() || build == QLatin1String("unknown") ? QStringLiteral("未知构建")
                                                                 : build),
      field(QStringLiteral("date"), QStringLiteral("编译日期"),
            BuildInfo::buildDate().isEmpty() ? QStringLiteral("—") : BuildInfo::buildDate()),
      update,
  };
  if (updates.isDownloading()) {
    QJsonObject progress =
        field(QStringLiteral("updateProgress"), QStringLiteral("下载进度"),
              QString::number(qint64(updates.downloadProgress() * 100)) + QStringLiteral("%"));
    progress.insert(QStringLiteral("progress"), updates.downloadProgress());
    fields.append(progress);
  }
  if (updates.latestVersion())
    fields.append(field(QStringLiteral("latestVersion"), QStringLiteral("服务端最新版本"),
                        *updates.latestVersion()));
  if (updates.downloadingVersion())
    fields.append(field(QStringLiteral("downloadingVersion"), QStringLiteral("正在下载的版本"),
                        *updates.downloadingVersion()));
  if (updates.stagedVersion())
    fields.append(field(QStringLiteral("stagedVersion"), QStringLiteral("本机已暂存的版本"),
                        *updates.stagedVersion()));
  // The package handed over to the user: where it lies, as the native about tab says.
  if (const auto package = updates.handedOverPackage())
    fields.append(field(QStringLiteral("packageFolder"), QStringLiteral("安装包位置"),
                        UpdateCheckService::packageFolder(*package)));
  actions = {
      action(QStringLiteral("update.check"),
             updates.updateError() ? QStringLiteral("重试检查更新") : QStringLiteral("检查更新"),
             std::nullopt, !busy)};
  if (updates.handedOverPackage())
    actions.append(action(QStringLiteral("update.openFolder"), QStringLiteral("打开文件夹")));
  if (updates.updateReady())
    actions.append(action(QStringLiteral("update.install"),
                          updates.busyStatusText(UpdateCheckService::installActionText()),
                          UpdateCheckService::installConfirmText(), !busy));
  if (updates.releaseNotes() && !updates.releaseNotes()->isEmpty())
    rows.append(
        row(QStringLiteral("release-notes"), QStringLiteral("更新说明"), *updates.releaseNotes()));
  if (updates.revalidateNotice()) notices << *updates.revalidateNotice();
}
