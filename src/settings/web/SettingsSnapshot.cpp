#include "settings/web/SettingsSnapshotParts.h"
#include "settings/web/SettingsWebAdapter.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/voice/VoiceRules.h"
#include "chat/voice/VoiceService.h"
#include "core/ConfigManager.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QRegularExpression>

#include <algorithm>

using namespace SettingsSnapshotParts;

QString SettingsWebAdapter::updateStatusLine() const {
  const UpdateCheckService& updates = env_.updates;
  if (updates.updateError()) return QStringLiteral("更新失败：") + *updates.updateError();
  if (updates.isBusy()) return updates.busyStatusText(UpdateCheckService::installActionText());
  if (updates.isChecking()) return QStringLiteral("检查更新中…");
  if (updates.isDownloading())
    return QStringLiteral("下载中 · ") + QString::number(qint64(updates.downloadProgress() * 100)) +
           QStringLiteral("%");
  if (updates.updateReady())
    return QStringLiteral("新版 ") + updates.stagedVersion().value_or(QString()) +
           QStringLiteral(" 已就绪");
  if (updates.updateAvailable())
    return QStringLiteral("发现新版本 ") + updates.latestVersion().value_or(QString());
  // Until the handed-over package is installed, the running version is not the newest.
  if (updates.handedOverPackage()) return UpdateCheckService::handedOverText();
  return QStringLiteral("已是最新版本");
}

bool SettingsWebAdapter::updateBusy() const {
  return env_.updates.isChecking() || env_.updates.isDownloading() || env_.updates.isBusy();
}

QString SettingsWebAdapter::connectionText() const {
  if (env_.chatConnected && env_.chatConnected()) return QStringLiteral("已连接");
  switch (env_.state.remoteServiceStatus()) {
    case ServiceStatus::normal:
      return QStringLiteral("已连接");
    case ServiceStatus::error:
      return QStringLiteral("未连接");
    case ServiceStatus::unknown:
      break;
  }
  return QStringLiteral("检查中");
}

bool SettingsWebAdapter::schedulesManagedByTaskBoard() const {
  return FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, env_.state.featureConfig());
}

QString SettingsWebAdapter::themeModeText() const {
  return themeModeStoredText(env_.theme.themeMode());
}

QJsonObject SettingsWebAdapter::buildSnapshot(const QString& section) {
  const QString statusLine = updateStatusLine();
  const bool busy = updateBusy();
  for (qsizetype i = 0; i < operations_.size(); ++i) {
    QJsonObject record = operations_.at(i).toObject();
    const QJsonValue op = record.value(QStringLiteral("op"));
    if (!op.isString() || !op.toString().startsWith(QStringLiteral("update.")) ||
        record.value(QStringLiteral("state")) != QJsonValue(QStringLiteral("running")))
      continue;
    record.insert(QStringLiteral("message"), statusLine);
    if (env_.updates.updateError())
      record.insert(QStringLiteral("state"), QStringLiteral("failed"));
    else if (!busy && op.toString() == QLatin1String("update.check"))
      record.insert(QStringLiteral("state"), QStringLiteral("succeeded"));
    operations_.replace(i, record);
  }

  QJsonArray fields;
  QJsonArray actions;
  QJsonArray rows;
  QStringList notices;
  QJsonObject extras;
  if (section == QLatin1String("general"))
    sectionGeneral(fields, actions, rows);
  else if (section == QLatin1String("integrations"))
    sectionIntegrations(fields, actions, notices, extras);
  else if (section == QLatin1String("cliKeys"))
    sectionKeys(actions, rows, notices, extras);
  else if (section == QLatin1String("schedules"))
    sectionSchedules(fields, actions, rows, notices);
  else if (section == QLatin1String("diagnostics"))
    sectionDiagnostics(fields, actions, rows);
  else if (section == QLatin1String("logs"))
    sectionLogs(fields, actions, rows, notices);
  else if (section == QLatin1String("about"))
    sectionAbout(fields, actions, rows, notices);
  if (notices_.contains(section)) notices << notices_.value(section);

  QJsonArray operations;
  for (const QJsonValue& record : std::as_const(operations_))
    if (record.toObject().value(QStringLiteral("section")) == QJsonValue(section))
      operations.append(record);

  QJsonObject snapshot = session_.identityJSON();
  snapshot.insert(QStringLiteral("section"), section);
  snapshot.insert(QStringLiteral("revision"), sectionRevision(section));
  snapshot.insert(QStringLiteral("fields"), fields);
  snapshot.insert(QStringLiteral("actions"), actions);
  snapshot.insert(QStringLiteral("rows"), rows);
  snapshot.insert(QStringLiteral("notices"), QJsonArray::fromStringList(notices));
  snapshot.insert(QStringLiteral("operations"), operations);
  snapshot.insert(QStringLiteral("hiddenSections"), schedulesManagedByTaskBoard()
                                                        ? QJsonArray{QStringLiteral("schedules")}
                                                        : QJsonArray{});
  snapshot.insert(QStringLiteral("attentionSections"),
                  env_.updates.updateAvailable() || env_.updates.updateReady()
                      ? QJsonArray{QStringLiteral("about")}
                      : QJsonArray{});
  for (auto it = extras.begin(); it != extras.end(); ++it) snapshot.insert(it.key(), it.value());
  return snapshot;
}

void SettingsWebAdapter::sectionGeneral(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows) {
  const ConfigManager& config = env_.config;
  const AppState& state = env_.state;
  QJsonObject theme = field(QStringLiteral("theme"), QStringLiteral("外观"), themeModeText(),
                            QStringLiteral("select"));
  theme.insert(QStringLiteral("options"),
               QJsonArray{option(QStringLiteral("auto"), QStringLiteral("跟随系统")),
                          option(QStringLiteral("light"), QStringLiteral("浅色")),
                          option(QStringLiteral("dark"), QStringLiteral("深色"))});
  QJsonObject voice = field(QStringLiteral("voice"), QStringLiteral("朗读音色"),
                            env_.voice.currentSpeaker(), QStringLiteral("select"));
  QJsonArray voices;
  for (const VoiceRules::VoiceOption& choice : VoiceRules::voiceCatalogue())
    voices.append(option(choice.id, choice.name));
  voice.insert(QStringLiteral("options"), voices);

  QString feishu = QStringLiteral("检查中");
  if (state.feishuAuthChecked())
    feishu = !state.feishuAvailable()   ? QStringLiteral("当前团队未接入飞书")
             : state.feishuAuthorized() ? QStringLiteral("已授权")
                                        : QStringLiteral("未授权");
  const bool fallback = env_.defaults.value(webChatFallbackKey, false).toBool();
  fields = {
      field(QStringLiteral("connection"), QStringLiteral("云端连接"), connectionText()),
      theme,
      field(QStringLiteral("appearance"), QStringLiteral("当前实际外观"),
            env_.theme.isDarkMode() ? QStringLiteral("深色") : QStringLiteral("浅色")),
      voice,
      field(QStringLiteral("user"), QStringLiteral("用户名"),
            config.userName().value_or(QString())),
      field(QStringLiteral("unionId"), QStringLiteral("用户 UnionID"),
            config.tenantUnionId().value_or(config.userUnionId().value_or(QString()))),
      field(QStringLiteral("deviceId"), QStringLiteral("设备 ID"),
            config.deviceId().value_or(QString())),
      field(QStringLiteral("tenant"), QStringLiteral("当前企业"),
            config.tenantName().value_or(QString()) + QStringLiteral("（") +
                config.tenantCode().value_or(QString()) + QStringLiteral("）")),
      field(QStringLiteral("configPath"), QStringLiteral("配置目录"), env_.configFolder),
      field(QStringLiteral("feishu"), QStringLiteral("飞书授权"), feishu),
      field(QStringLiteral("webChat"), QStringLiteral("使用新版网页聊天"), !fallback,
            QStringLiteral("toggle")),
  };
  actions = {
      action(QStringLiteral("config.refresh"), QStringLiteral("拉取最新配置")),
      action(QStringLiteral("config.open"), QStringLiteral("打开配置目录")),
      action(QStringLiteral("voice.preview"), QStringLiteral("试听音色")),
      action(QStringLiteral("voice.stop"), QStringLiteral("停止试听")),
      action(QStringLiteral("account.logout"), QStringLiteral("退出登录"),
             QStringLiteral("确定退出登录？")),
  };
  if (state.feishuAuthChecked() && state.feishuAvailable())
    actions.append(action(QStringLiteral("feishu.authorize"), state.feishuAuthorized()
                                                                  ? QStringLiteral("重新授权飞书")
                                                                  : QStringLiteral("授权飞书")));
  const std::optional<QString> current = config.tenantCode();
  for (const auto& [code, name] : std::as_const(tenants_)) {
    if (current && code == *current) continue;
    rows.append(row(code, name, QStringLiteral("可切换企业"),
                    {action(QStringLiteral("account.switch"), QStringLiteral("切换企业"),
                            QStringLiteral("切换到「") + name + QStringLiteral("」？"))}));
  }
}

void SettingsWebAdapter::sectionIntegrations(QJsonArray& fields, QJsonArray& actions,
                                             QStringList& notices, QJsonObject& extras) {
  const BrowserBridgeService& bridge = env_.bridge;
  const QStringList ids = bridge.configuredExtensionIDs();
  QString browser = QStringLiteral("已停用");
  if (bridge.extensionConnected())
    browser = QStringLiteral("已连接 · ") + bridge.effectiveActions().join(QStringLiteral("、"));
  else if (!ids.isEmpty())
    browser = QStringLiteral("已配置但未连接");
  QJsonObject extensionIds = field(QStringLiteral("extensionIds"), QStringLiteral("扩展 ID"),
                                   ids.join(QLatin1Char('\n')), QStringLiteral("multiline"));
  extensionIds.insert(QStringLiteral("hint"),
                      QStringLiteral("一行一个；清空后移除注册并停用；保存不代表已经连接。"));
  const QStringList authorized = authorizedAppIds();
  QJsonObject apps = field(QStringLiteral("authorizedApps"), QStringLiteral("允许操控的应用"),
                           QJsonArray::fromStringList(authorized), QStringLiteral("multiline"));
  apps.insert(QStringLiteral("hint"), QStringLiteral("空集合不允许任何应用；保存在本机"));
  fields = {field(QStringLiteral("browser"), QStringLiteral("Chrome 扩展"), browser), extensionIds,
            apps};
  actions = {
      action(QStringLiteral("browser.store"), QStringLiteral("打开 Chrome 商店安装扩展")),
      action(QStringLiteral("browser.restore"), QStringLiteral("恢复默认扩展 ID"),
             QStringLiteral("恢复默认扩展 ID 并重新注册？")),
      action(QStringLiteral("apps.edit"), QStringLiteral("管理应用白名单")),
  };
  if (bridge.lastError()) notices << *bridge.lastError();

  InstalledApplications::List offered = knownApplications();
  for (const QString& id : authorized)
    if (!offered.contains(id)) offered.insert(id, id);
  QJsonArray list;  // QMap keeps its ids sorted
  for (auto it = offered.cbegin(); it != offered.cend(); ++it)
    list.append(
        QJsonObject{{QStringLiteral("id"), it.key()}, {QStringLiteral("name"), it.value()}});
  extras.insert(QStringLiteral("apps"), list);
}

InstalledApplications::List SettingsWebAdapter::knownApplications() const {
  // The loader reads the running applications with the installed ones, so a build does no
  // desktop round trip.
  return installedApplications_;
}

QStringList SettingsWebAdapter::authorizedAppIds() const {
  const InstalledApplications::List known = knownApplications();
  QStringList ids;
  for (const QString& entry : env_.grants.entries()) {
    if (known.contains(entry)) {
      ids << entry;
      continue;
    }
    const QStringList named = known.keys(entry);
    if (!named.isEmpty()) {
      ids << named;
      continue;
    }
    // An application no longer on the desktop's list leaves its id and its name behind; a
    // desktop entry's id is ASCII without blanks, a name with blanks or other letters is no id.
    static const QRegularExpression idShape(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (idShape.match(entry).hasMatch()) ids << entry;
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}
