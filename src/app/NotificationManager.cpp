#include "app/NotificationManager.h"

#include "app/MenuBarManager.h"
#include "app/launch/MainWindowManager.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "platform/DesktopNotifier.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"

#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace {

const QString kNotificationTag = QStringLiteral("NotificationManager");

QString newId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString orDash(const QString& text) {
  return text.isEmpty() ? QStringLiteral("-") : text;
}

QString printed(const NotificationManager::UserInfo& info) {
  QStringList pairs;
  for (auto it = info.cbegin(); it != info.cend(); ++it)
    pairs << it.key() + QLatin1Char('=') + it.value();
  return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

NotificationManager::NotificationManager(DesktopNotifier& notifier, Environment environment,
                                         QObject* parent)
    : QObject(parent), notifier_(notifier), env_(std::move(environment)) {
  connect(&notifier_, &DesktopNotifier::actionInvoked, this, &NotificationManager::onActionInvoked);
  connect(&notifier_, &DesktopNotifier::closed, this, &NotificationManager::onClosed);
  refreshAuthorizationStatus();
}

NotificationManager& NotificationManager::shared() {
  return SharedInstance<NotificationManager>::installed("NotificationManager");
}

void NotificationManager::log(const QString& message, bool warn) const {
  AppLogger::shared().log(kNotificationTag, message,
                          warn ? AppLogger::Level::warn : AppLogger::Level::info);
}

void NotificationManager::requestPermission(std::function<void(bool granted)> done) {
  // The desktop asks nobody: a notification server that answers is the permission.
  notifier_.probe(
      guarded(this, [this, done = std::move(done)](bool available, const QString& error) {
        if (!available) {
          log(QStringLiteral("❌ 请求通知权限失败: ") + error);
          setNotificationsEnabled(false);
          setAuthorizationStatus(AuthorizationStatus::denied);
          if (done) done(false);
          return;
        }
        log(QStringLiteral("✓ 通知权限: 已授予"));
        setNotificationsEnabled(true);
        refreshAuthorizationStatus();
        if (done) done(true);
      }));
}

void NotificationManager::refreshAuthorizationStatus() {
  // Not `guarded`: the answer is still logged when the manager has gone.
  notifier_.probe([self = QPointer(this)](bool available, const QString&) {
    if (!self) {
      AppLogger::shared().log(
          kNotificationTag, QStringLiteral("通知权限状态: ") +
                                (available ? QStringLiteral("已授权") : QStringLiteral("已拒绝")));
      return;
    }
    self->setAuthorizationStatus(available ? AuthorizationStatus::authorized
                                           : AuthorizationStatus::denied);
    self->setNotificationsEnabled(available);
    self->log(QStringLiteral("通知权限状态: ") +
              (available ? QStringLiteral("已授权") : QStringLiteral("已拒绝")));
  });
}

void NotificationManager::send(const QString& requestId, const QString& category,
                               const QString& title, const QString& body, const UserInfo& userInfo,
                               const QString& kindName, const QString& details) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [=, this] { send(requestId, category, title, body, userInfo, kindName, details); },
        Qt::QueuedConnection);
    return;
  }
  DesktopNotifier::Notice notice{
      .title = title,
      .body = body,
      .replacesId = serverIds_.value(requestId, 0),
      .hints = {{QStringLiteral("desktop-entry"), QStringLiteral("velto")},
                {QStringLiteral("x-velto-category"), category}}};
  notifier_.notify(
      notice, guarded(this, [this, requestId, userInfo, title, kindName, details](
                                std::optional<quint32> id, const QString& error) {
        if (!id) {
          log(QStringLiteral("❌ ") + kindName + QStringLiteral("发送失败: ") + error);
          return;
        }
        // A replaced notice keeps its server id; a new one takes the place of the old record.
        if (const quint32 old = serverIds_.value(requestId, 0); old && old != *id)
          userInfos_.remove(old);
        serverIds_.insert(requestId, *id);
        userInfos_.insert(*id, userInfo);
        // A notice's title and body may be what the user typed or named: only their lengths.
        log(QStringLiteral("✓ ") + kindName + QStringLiteral("已发出：") +
            LoggedText::typed(title) + details + QStringLiteral(" authorized=") +
            (notificationsEnabled() ? QStringLiteral("true") : QStringLiteral("false")));
      }));
}

void NotificationManager::postTaskBoardNotification(const QString& title, const QString& body,
                                                    const std::optional<QString>& source,
                                                    const std::optional<QString>& taskId) {
  const QString task = taskId.value_or(QString());
  send(task.isEmpty() ? newId() : QStringLiteral("taskboard:") + task, QStringLiteral("TASK_BOARD"),
       title, body,
       {{QStringLiteral("type"), QStringLiteral("task_board")},
        {QStringLiteral("source"), source.value_or(QString())},
        {QStringLiteral("taskId"), task}},
       QStringLiteral("任务台通知"),
       QStringLiteral(" / ") + LoggedText::typed(body) + QStringLiteral(" source=") +
           source.value_or(QStringLiteral("-")) + QStringLiteral(" taskId=") +
           taskId.value_or(QStringLiteral("-")));
}

void NotificationManager::postDesignNotification(const QString& title, const QString& body,
                                                 const QString& tag, const QString& type) {
  send(tag.isEmpty() ? newId() : type + QLatin1Char(':') + tag, QStringLiteral("GENERAL"), title,
       body, {{QStringLiteral("type"), type}, {QStringLiteral("tag"), tag}},
       QStringLiteral("设计通知"),
       QStringLiteral(" / ") + LoggedText::typed(body) + QStringLiteral(" tag=") + orDash(tag));
}

void NotificationManager::postDocMentionNotification(
    const QString& title, const QString& body, const QString& mentionId, const QString& docId,
    const QString& tenantCode, const std::optional<ShellTargets::DocAnchor>& anchor) {
  const QString anchorName = anchor ? anchor->name : QString();
  send(mentionId.isEmpty() ? newId() : QStringLiteral("docmention:") + mentionId,
       QStringLiteral("GENERAL"), title, body,
       {{QStringLiteral("type"), QStringLiteral("doc_mention")},
        {QStringLiteral("mentionId"), mentionId},
        {QStringLiteral("docId"), docId},
        {QStringLiteral("tenantCode"), tenantCode},
        {QStringLiteral("anchorName"), anchorName},
        {QStringLiteral("anchorValue"), anchor ? anchor->value : QString()}},
       QStringLiteral("云文档提及通知"),
       QStringLiteral(" docId=") + docId + QStringLiteral(" anchor=") + orDash(anchorName));
}

void NotificationManager::postPersonaDraftNotification(const QString& title, const QString& body,
                                                       const QString& draftId,
                                                       const QString& matterId,
                                                       const QString& tenantCode) {
  send(QStringLiteral("personadraft:") + draftId, QStringLiteral("GENERAL"), title, body,
       {{QStringLiteral("type"), QStringLiteral("persona_draft")},
        {QStringLiteral("draftId"), draftId},
        {QStringLiteral("matterId"), matterId},
        {QStringLiteral("tenantCode"), tenantCode}},
       QStringLiteral("分身草稿通知"),
       QStringLiteral(" matter=") + matterId + QStringLiteral(" draft=") + draftId);
}

void NotificationManager::postPersonaTalkNotification(const QString& tab, const QString& tenantCode,
                                                      const QString& title, const QString& body) {
  send(QStringLiteral("personatalk:") + newId(), QStringLiteral("GENERAL"), title, body,
       {{QStringLiteral("type"), QStringLiteral("persona_talk")},
        {QStringLiteral("tab"), tab},
        {QStringLiteral("tenantCode"), tenantCode}},
       QStringLiteral("分身对话通知"), QStringLiteral(" tab=") + tab);
}

void NotificationManager::post(const QString& requestId, const QString& category,
                               const QString& title, const QString& body,
                               const UserInfo& userInfo) {
  send(requestId.isEmpty() ? newId() : requestId, category, title, body, userInfo,
       QStringLiteral("通知"), QString());
}

void NotificationManager::onActionInvoked(quint32 id, const QString& actionKey) {
  // Notices of other programs come on the same signal; only ours are known here.
  if (!userInfos_.contains(id)) return;
  handleResponse(userInfos_.value(id), actionKey);
}

void NotificationManager::onClosed(quint32 id) {
  if (!userInfos_.remove(id)) return;
  for (auto it = serverIds_.begin(); it != serverIds_.end(); ++it) {
    if (it.value() != id) continue;
    serverIds_.erase(it);
    break;
  }
}

void NotificationManager::handleResponse(const UserInfo& userInfo, const QString& actionKey) {
  log(QStringLiteral("用户操作通知: ") + actionKey);
  log(QStringLiteral("通知数据: ") + printed(userInfo));
  if (actionKey == QStringLiteral("default")) {
    routeNotificationResponse(userInfo);
  } else if (actionKey == QStringLiteral("VIEW_ACTION")) {
    log(QStringLiteral("用户点击\"查看\"按钮"));
    routeNotificationResponse(userInfo);
  } else if (actionKey == QStringLiteral("DISMISS_ACTION")) {
    log(QStringLiteral("用户点击\"忽略\"按钮"));
  } else {
    log(QStringLiteral("未知操作: ") + actionKey);
  }
}

std::optional<ShellTargets::DocAnchor> NotificationManager::mentionAnchor(
    const QString& anchorValue, const QString& anchorName) {
  if (anchorValue.isEmpty()) return std::nullopt;
  if (anchorName == QStringLiteral("thread") || anchorName == QStringLiteral("block"))
    return ShellTargets::DocAnchor{anchorName, anchorValue};
  AppLogger::shared().log(kNotificationTag,
                          QStringLiteral("提及通知里的锚点认不出来：") + anchorName,
                          AppLogger::Level::warn);
  return std::nullopt;
}

std::optional<QString> NotificationManager::personaRoute(const std::optional<QString>& tab) const {
  return env_.targets.personas->routeForTab(tab);
}

void NotificationManager::openPersonaRoute(const QString& route) {
  env_.targets.personas->openPage(route);
}

void NotificationManager::routeNotificationResponse(const UserInfo& userInfo) {
  if (!userInfo.contains(QStringLiteral("type"))) return;
  const QString type = userInfo.value(QStringLiteral("type"));
  log(QStringLiteral("处理通知点击: ") + type);
  AppState& state = env_.state;
  if (type == QStringLiteral("update_ready") || type == QStringLiteral("update_info")) {
    env_.windows.openMainWindow();
    env_.menuBar.installUpdateFromMenu();
  } else if (type == QStringLiteral("agent_notify")) {
    env_.windows.openMainWindow();
  } else if (type == QStringLiteral("auth_success")) {
    state.showBubble(QStringLiteral("授权已完成"), BubbleColor::success, 3);
  } else if (type == QStringLiteral("task_completion")) {
    if (userInfo.contains(QStringLiteral("taskName")))
      state.showBubble(QStringLiteral("任务完成：") + userInfo.value(QStringLiteral("taskName")),
                       BubbleColor::success, 3);
  } else if (type == QStringLiteral("design_web")) {
    env_.windows.openMainWindow();
    state.closeAllCenters();
    state.setShowingDesignCenter(true);
  } else if (type == QStringLiteral("projects_web")) {
    env_.windows.openMainWindow();
    openProjectsSite();
  } else if (type == QStringLiteral("doc_mention")) {
    openMention(userInfo);
  } else if (type == QStringLiteral("persona_draft")) {
    const QString matter = userInfo.value(QStringLiteral("matterId"));
    if (!matter.isEmpty()) {
      env_.targets.personas->openMatter(matter, true);
    } else {
      log(QStringLiteral("分身草稿通知里没有 matterId，只打开「交给它的事」"), true);
      openPersonaRoute(QStringLiteral("/persona?tab=tasks"));
    }
  } else if (type == QStringLiteral("persona_talk")) {
    QString tab = userInfo.value(QStringLiteral("tab"));
    if (tab.isEmpty()) tab = QStringLiteral("talk");
    auto route = personaRoute(tab);
    if (!route) route = personaRoute(QStringLiteral("talk"));
    openPersonaRoute(route.value_or(QStringLiteral("/persona")));
  } else if (type == QStringLiteral("task_board")) {
    env_.windows.openMainWindow();
    const QString task = userInfo.value(QStringLiteral("taskId"));
    state.openPelkoTasks(task.isEmpty() ? std::nullopt : std::optional(task));
  }
}

void NotificationManager::openProjectsSite() {
  AppState& state = env_.state;
  const std::optional<QString> requested = env_.targets.projectsSite->requestedPath();
  if (requested && (*requested == QStringLiteral("/persona") ||
                    requested->startsWith(QStringLiteral("/persona?")) ||
                    requested->startsWith(QStringLiteral("/persona/")))) {
    const QString remembered = state.selfPersonaWebPath();
    state.closeAllCenters();
    state.setSelfPersonaWebPath(remembered);
    state.setShowingSelfPersona(true);
    env_.targets.projectsSite->openPersonaPath(remembered);
    return;
  }
  if (requested == QStringLiteral("/my/todos")) {
    state.openMyTodos();
    return;
  }
  state.closeAllCenters();
  state.setShowingProjectsCenter(true);
  state.setOpenedProjectId(std::nullopt);
}

void NotificationManager::openMention(const UserInfo& userInfo) {
  const QString docId = userInfo.value(QStringLiteral("docId"));
  if (docId.isEmpty()) {
    log(QStringLiteral("提及通知里没有 docId，开不了窗"), true);
    return;
  }
  const QString noticeTenant = userInfo.value(QStringLiteral("tenantCode"));
  const QString currentTenant = env_.config.tenantCode().value_or(QString());
  if (!noticeTenant.isEmpty() && !currentTenant.isEmpty() && noticeTenant != currentTenant) {
    log(QStringLiteral("提及通知属于租户 ") + noticeTenant + QStringLiteral("，当前停在 ") +
            currentTenant + QStringLiteral("，不开窗"),
        true);
    env_.state.showBubble(QStringLiteral("这条提及在租户 ") + noticeTenant +
                              QStringLiteral(" 的文档里，切换到那个租户再看"),
                          BubbleColor::warning, 3);
    return;
  }
  const auto anchor = mentionAnchor(userInfo.value(QStringLiteral("anchorValue")),
                                    userInfo.value(QStringLiteral("anchorName")));
  env_.targets.cloudDocs->open(docId, anchor);
}
