#pragma once

#include "app/ShellTargets.h"
#include "core/ObservableField.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class ConfigManager;
class DesktopNotifier;
class MainWindowManager;
class MenuBarManager;

// The app's desktop notifications: the permission state, posting the app's kinds of notice in
// one common form (every one with a "type" in its user info), and routing a click by that type
// to what the notice is about. Main thread; posting is allowed from any thread.
class NotificationManager : public QObject {
  Q_OBJECT

 public:
  using UserInfo = QMap<QString, QString>;
  enum class AuthorizationStatus { notDetermined, denied, authorized };

  VELTO_OBSERVABLE(AuthorizationStatus, authorizationStatus, setAuthorizationStatus,
                   AuthorizationStatus::notDetermined)
  VELTO_OBSERVABLE(bool, notificationsEnabled, setNotificationsEnabled, false)

 public:
  struct Environment {
    AppState& state;
    ConfigManager& config;
    MainWindowManager& windows;
    MenuBarManager& menuBar;
    const ShellTargets& targets;
  };

  NotificationManager(DesktopNotifier& notifier, Environment environment,
                      QObject* parent = nullptr);

  // The app's instance; fails loudly before the app made it.
  static NotificationManager& shared();

  // Asks whether a notification server answers; `done` hears the answer on the main thread.
  void requestPermission(std::function<void(bool granted)> done = {});
  void refreshAuthorizationStatus();

  void postTaskBoardNotification(const QString& title, const QString& body,
                                 const std::optional<QString>& source,
                                 const std::optional<QString>& taskId);
  void postDesignNotification(const QString& title, const QString& body, const QString& tag,
                              const QString& type);
  void postDocMentionNotification(const QString& title, const QString& body,
                                  const QString& mentionId, const QString& docId,
                                  const QString& tenantCode,
                                  const std::optional<ShellTargets::DocAnchor>& anchor);
  void postPersonaDraftNotification(const QString& title, const QString& body,
                                    const QString& draftId, const QString& matterId,
                                    const QString& tenantCode);
  void postPersonaTalkNotification(const QString& tab, const QString& tenantCode,
                                   const QString& title, const QString& body);
  // A notice of another area (updates, the agent's notify action) with its own user info.
  void post(const QString& requestId, const QString& category, const QString& title,
            const QString& body, const UserInfo& userInfo);

  // What a click (or one of the buttons "VIEW_ACTION", "DISMISS_ACTION") on a notice does.
  void handleResponse(const UserInfo& userInfo, const QString& actionKey);
  // Opens what the notice is about, by its "type".
  void routeNotificationResponse(const UserInfo& userInfo);
  // A thread or block anchor; none when the value is empty or the name is neither.
  static std::optional<ShellTargets::DocAnchor> mentionAnchor(const QString& anchorValue,
                                                              const QString& anchorName);
  // The request ids of the notices still shown, for tests of replacement.
  QList<QString> shownRequestIds() const { return serverIds_.keys(); }

 private:
  void send(const QString& requestId, const QString& category, const QString& title,
            const QString& body, const UserInfo& userInfo, const QString& kindName,
            const QString& details);
  void onActionInvoked(quint32 id, const QString& actionKey);
  void onClosed(quint32 id);
  void openProjectsSite();
  void openMention(const UserInfo& userInfo);
  void openPersonaRoute(const QString& route);
  std::optional<QString> personaRoute(const std::optional<QString>& tab) const;
  void log(const QString& message, bool warn = false) const;

  DesktopNotifier& notifier_;
  Environment env_;
  // Request id -> server id of the notices still shown, and what each server id carries.
  QMap<QString, quint32> serverIds_;
  QHash<quint32, UserInfo> userInfos_;
};
