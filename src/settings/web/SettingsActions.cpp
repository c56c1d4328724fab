#include "settings/web/SettingsWebAdapter.h"

#include "api/ServerlessAPIClient.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/voice/VoiceService.h"
#include "core/AppLogger.h"
#include "diagnostics/DiagnosticUpload.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/UpdateCheckService.h"
#include "features/accesskeys/CliKeyService.h"
#include "platform/AtomicFile.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <memory>

namespace {

const QString kSessionGone = QStringLiteral("设置身份已变化");

// "keys.create" counts user-perceived characters, as the page's own limit does.
qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

SettingsActionOutcome succeeded(SettingsActionResult result = {}) {
  return result;
}
SettingsActionOutcome refused(const QString& text) {
  return SettingsRefusal{text};
}

}  // namespace

std::optional<CliAccessKey> SettingsWebAdapter::findKey(const QString& id) const {
  for (const CliAccessKey& key : env_.keys.keys() + env_.keys.revokedKeys())
    if (QString::number(key.id) == id) return key;
  return std::nullopt;
}

void SettingsWebAdapter::execute(const QString& op, const QJsonObject& args, const QString& page,
                                 const OwnerStamp& key, SettingsActionCompletion done) {
  if (!isCurrent(page, key)) return done(refused(QStringLiteral("设置会话已关闭")));
  const QString id = args.value(QStringLiteral("id")).toString();  // not a string: empty
  const QPointer<SettingsWebAdapter> self(this);
  const QString logFolder = QFileInfo(env_.viewerLogFile).absolutePath();
  const auto reload = [self, page, key, done](const QString& section) {
    self->loadSection(section, page, key, [done] { done(succeeded()); });
  };

  if (op == QLatin1String("config.refresh")) {
    env_.state.refreshFeatureConfig([done](std::optional<bool> upToDate) {
      done(upToDate ? succeeded() : refused(QStringLiteral("配置拉取失败，请稍后重试")));
    });
  } else if (op == QLatin1String("voice.preview")) {
    env_.voice.speak(voiceSample, std::nullopt, std::nullopt, {});
    env_.voice.speechOwner = this;
    done(succeeded());
  } else if (op == QLatin1String("voice.stop")) {
    if (env_.voice.speechOwner == this) env_.voice.stop();
    done(succeeded());
  } else if (op == QLatin1String("config.open")) {
    env_.openFolder(env_.configFolder);
    done(succeeded());
  } else if (op == QLatin1String("feishu.authorize")) {
    if (!env_.state.feishuAuthChecked() || !env_.state.feishuAvailable())
      return done(refused(QStringLiteral("当前企业未接入飞书")));
    env_.state.startFeishuOAuth();
    done(succeeded({QStringLiteral("已发起授权，请在浏览器中完成"), std::nullopt,
                    QStringLiteral("succeeded")}));
  } else if (op == QLatin1String("account.logout")) {
    env_.state.logout();
    done(succeeded());
  } else if (op == QLatin1String("account.switch")) {
    for (const auto& [code, name] : std::as_const(tenants_)) {
      if (code != id) continue;
      env_.state.switchTenant(code, name);
      return done(succeeded());
    }
    done(refused(QStringLiteral("企业不在当前列表，请刷新")));
  } else if (op == QLatin1String("persona.open")) {
    if (env_.openPersonaPage) env_.openPersonaPage(QStringLiteral("/persona?tab=understanding"));
    done(succeeded());
  } else if (op == QLatin1String("browser.store")) {
    const QUrl store(env_.browserStoreURL + QStringLiteral("/detail/") +
                     env_.bridge.defaultExtensionID());
    if (store.isValid() && store.scheme() == QLatin1String("https")) env_.openURL(store);
    done(succeeded());
  } else if (op == QLatin1String("browser.restore")) {
    const auto saved = env_.bridge.setExtensionIDs({env_.bridge.defaultExtensionID()});
    done(saved.failure ? refused(saved.failure->description) : succeeded());
  } else if (op == QLatin1String("apps.edit")) {
    done(succeeded());
  } else if (op == QLatin1String("keys.refresh")) {
    reload(QStringLiteral("cliKeys"));
  } else if (op == QLatin1String("keys.revoked")) {
    showRevoked_ = !showRevoked_;
    done(succeeded());
  } else if (op.startsWith(QStringLiteral("keys.")) &&
             QStringList{"keys.create", "keys.label", "keys.scopes", "keys.revoke", "keys.renew"}
                 .contains(op)) {
    executeKeyAction(op, id, args, std::move(done));
  } else if (QStringList{"schedules.refresh", "schedules.enable", "schedules.pause",
                         "schedules.delete"}
                 .contains(op)) {
    executeScheduleAction(op, id, page, key, std::move(done));
  } else if (op == QLatin1String("diagnostics.refresh")) {
    env_.state.checkRemoteService();
    env_.permissions.recordStartupPermissionSnapshot(env_.incidents);
    done(succeeded());
  } else if (op == QLatin1String("permissions.accessibility")) {
    // No system prompt exists here: XTest answers or it does not.
    AppLogger::shared().log(
        QStringLiteral("SettingsWeb"),
        QStringLiteral("模拟键盘鼠标无需单独授权：") +
            PermissionProbes::stateText(env_.permissions.accessibilityGranted()));
    done(succeeded());
  } else if (op == QLatin1String("permissions.screenRecording")) {
    env_.permissions.requestScreenRecordingPermission();
    done(succeeded());
  } else if (op == QLatin1String("permissions.fullDisk")) {
    env_.permissions.openFullDiskAccessSettings();
    done(succeeded());
  } else if (op == QLatin1String("diagnostics.export")) {
    exportDiagnostics(page, key, std::move(done));
  } else if (op == QLatin1String("diagnostics.upload")) {
    env_.upload.uploadBundle(
        [](const QString&) {},
        [self, page, key, done](const std::optional<DiagnosticUpload::Result>& result,
                                const QString& error) {
          if (!result) return done(refused(error));
          if (self && self->isCurrent(page, key))  // answers its caller when the adapter is gone
            self->notices_.insert(QStringLiteral("diagnostics"),
                                  QStringLiteral("上报成功，日志 ID：") +
                                      result->logId.value_or(QStringLiteral("未返回")));
          done(succeeded());
        });
  } else if (op == QLatin1String("diagnostics.open")) {
    env_.openFolder(logFolder + QStringLiteral("/diagnostics"));
    done(succeeded());
  } else if (op == QLatin1String("logs.open")) {
    env_.openFolder(logFolder);
    done(succeeded());
  } else if (op == QLatin1String("logs.toggle")) {
    expandedLogs_ = !expandedLogs_;
    reload(QStringLiteral("logs"));
  } else if (op == QLatin1String("logs.refresh")) {
    reload(QStringLiteral("logs"));
  } else if (op == QLatin1String("logs.clear")) {
    // The logger sees the new file by its inode and reopens it.
    if (const auto failure = replaceFileAtomically(env_.viewerLogFile, QByteArray()))
      return done(refused(*failure));
    logLines_.clear();
    reload(QStringLiteral("logs"));
  } else if (op == QLatin1String("update.check")) {
    if (updateBusy()) return done(refused(QStringLiteral("更新操作正在进行")));
    env_.updates.checkForUpdates(true);
    done(succeeded({QStringLiteral("已开始检查更新"), std::nullopt, QStringLiteral("accepted")}));
  } else if (op == QLatin1String("update.openFolder")) {
    const std::optional<QString> package = env_.updates.handedOverPackage();
    if (!package) return done(refused(QStringLiteral("没有等待安装的安装包")));
    env_.openFolder(UpdateCheckService::packageFolder(*package));
    done(succeeded());
  } else if (op == QLatin1String("update.install")) {
    if (!env_.updates.updateReady() || env_.updates.isBusy())
      return done(refused(QStringLiteral("更新包尚未就绪或正在安装")));
    env_.updates.installUpdate();
    done(succeeded({QStringLiteral("已发起安装复核"), std::nullopt, QStringLiteral("accepted")}));
  } else {
    done(refused(QStringLiteral("不支持该操作")));
  }
}

void SettingsWebAdapter::executeKeyAction(const QString& op, const QString& id,
                                          const QJsonObject& args, SettingsActionCompletion done) {
  CliKeyService& keys = env_.keys;
  const auto failWith = [&keys](const QString& fallback) {
    return refused(keys.actionError().value_or(fallback));
  };
  const QJsonValue labelValue = args.value(QStringLiteral("label"));
  QSet<QString> catalogue;
  for (const CliKeyScope& scope : keys.catalogue().scopes) catalogue.insert(scope.id);

  if (op == QLatin1String("keys.create")) {
    if (!labelValue.isString() || graphemeCount(labelValue.toString()) > 120)
      return done(refused(QStringLiteral("请填写有效备注名")));
    const auto scopes =
        SettingsBridgeSession::stringList(args.value(QStringLiteral("scopes")), 128);
    if (!scopes.isOk()) return done(refused(scopes.error().text));
    for (const QString& scope : scopes.value())
      if (!catalogue.contains(scope))
        return done(refused(QStringLiteral("存在未知权限，请刷新目录后重试")));
    auto plaintext = std::make_shared<std::optional<QString>>();
    keys.createKey(
        labelValue.toString(), CliScopeSet(scopes.value().begin(), scopes.value().end()),
        [plaintext](const CliKeyPlaintext& created) { *plaintext = created.key; },
        [plaintext, done, failWith](bool ok) {
          if (ok && *plaintext)
            return done(succeeded({QStringLiteral("密钥已生成，请立即保存"), **plaintext,
                                   QStringLiteral("succeeded")}));
          done(failWith(QStringLiteral("创建失败或结果未知，请刷新列表核对")));
        });
    return;
  }

  const std::optional<CliAccessKey> key = findKey(id);
  if (!key) return done(refused(QStringLiteral("密钥不在当前列表，请刷新")));
  const bool revoked = key->status.kind == CliKeyStatus::Kind::revoked;
  if (op == QLatin1String("keys.label")) {
    if (revoked) return done(refused(QStringLiteral("密钥已撤销，不能改名")));
    if (!labelValue.isString()) return done(refused(QStringLiteral("请填写有效备注名")));
    if (const auto invalid = validateKeyLabel(labelValue.toString()))
      return done(refused(*invalid));
    keys.rename(*key, labelValue.toString(), [done, failWith](bool ok) {
      done(ok ? succeeded() : failWith(QStringLiteral("改名失败或结果未知，请刷新核对")));
    });
    return;
  }
  if (revoked) return done(refused(QStringLiteral("密钥已撤销，请生成新的密钥")));
  const auto finished = [done, failWith](bool ok) {
    done(ok ? succeeded() : failWith(QStringLiteral("操作失败或结果未知，请刷新核对")));
  };
  if (op == QLatin1String("keys.scopes")) {
    const auto expected =
        SettingsBridgeSession::stringList(args.value(QStringLiteral("expectedScopes")), 128);
    if (!expected.isOk()) return done(refused(expected.error().text));
    const CliScopeSet held(key->scopes.begin(), key->scopes.end());
    if (CliScopeSet(expected.value().begin(), expected.value().end()) != held)
      return done(refused(QStringLiteral("权限已在其他入口修改，请刷新后重试")));
    const auto scopes =
        SettingsBridgeSession::stringList(args.value(QStringLiteral("scopes")), 128);
    if (!scopes.isOk()) return done(refused(scopes.error().text));
    for (const QString& scope : scopes.value())
      if (!catalogue.contains(scope) && !held.contains(scope))
        return done(refused(QStringLiteral("不能新增未知权限")));
    keys.updateScopes(*key, CliScopeSet(scopes.value().begin(), scopes.value().end()), finished);
  } else if (op == QLatin1String("keys.revoke")) {
    keys.revoke(*key, finished);
  } else {
    keys.renew(*key, finished);
  }
}

void SettingsWebAdapter::executeScheduleAction(const QString& op, const QString& id,
                                               const QString& page, const OwnerStamp& key,
                                               SettingsActionCompletion done) {
  if (schedulesManagedByTaskBoard())
    return done(refused(QStringLiteral("请从Pelko的活儿管理定时任务")));
  const QPointer<SettingsWebAdapter> self(this);
  const auto reload = [self, page, key, done] {
    // Answers its caller when the adapter is gone.
    if (!self || !self->isCurrent(page, key)) return done(refused(kSessionGone));
    self->loadSection(QStringLiteral("schedules"), page, key, [done] { done(succeeded()); });
  };
  if (op == QLatin1String("schedules.refresh")) return reload();
  const auto item =
      std::find_if(schedules_.cbegin(), schedules_.cend(),
                   [&](const ScheduleItem& it) { return QString::number(it.id) == id; });
  if (item == schedules_.cend()) return done(refused(QStringLiteral("任务不在当前列表，请刷新")));
  QJsonObject body{{QStringLiteral("reminder_id"), item->id}};
  if (op != QLatin1String("schedules.delete"))
    body.insert(QStringLiteral("is_active"), op == QLatin1String("schedules.enable"));
  env_.api.postAction(
      op == QLatin1String("schedules.delete") ? QStringLiteral("reminder_delete")
                                              : QStringLiteral("reminder_toggle"),
      body, [reload, done](const std::optional<QJsonObject>& data) {
        if (!data) return done(refused(QStringLiteral("任务操作失败或结果未知，请刷新核对")));
        reload();
      });
}

void SettingsWebAdapter::exportDiagnostics(const QString& page, const OwnerStamp& key,
                                           SettingsActionCompletion done) {
  if (!env_.chooseDiagnosticDestination)
    return done(
        succeeded({QStringLiteral("已取消导出"), std::nullopt, QStringLiteral("cancelled")}));
  const QPointer<SettingsWebAdapter> self(this);
  env_.chooseDiagnosticDestination([self, page, key, done](std::optional<QString> file) {
    if (!file)
      return done(
          succeeded({QStringLiteral("已取消导出"), std::nullopt, QStringLiteral("cancelled")}));
    // Answers its caller when the adapter is gone.
    if (!self || !self->isCurrent(page, key)) return done(refused(kSessionGone));
    self->env_.bundle.makeBundle(*file, [self, page, key,
                                         done](const SupportBundle::Outcome& made) {
      if (!made.ok()) return done(refused(made.error));
      if (self && self->isCurrent(page, key))  // answers its caller when the adapter is gone
        self->notices_.insert(QStringLiteral("diagnostics"), QStringLiteral("已导出脱敏诊断包"));
      done(succeeded());
    });
  });
}
