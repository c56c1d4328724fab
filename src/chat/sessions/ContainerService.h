#pragma once

#include "chat/sessions/ContainerNeighbours.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ProjectContainer.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/Port.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;
class QUrl;
class ServiceEndpoint;
class SessionFolderRegistry;
struct ServiceResponse;

// The app's only client of the user's project containers: lists them, creates, renames and
// deletes them, fetches the sessions of one project and opens a first session in a project
// that was just made. One per process, on the main thread; the sidebar, the project pages
// and the ingest observe and call it. Replies of a tenant that was reset in the meantime are
// dropped.
class ContainerService : public QObject {
  Q_OBJECT

 public:
  using ProjectCompletion = std::function<void(const std::optional<ProjectContainer>&)>;
  using DoneCompletion = std::function<void(bool done)>;
  using SessionsCompletion = std::function<void(const std::optional<Conversations>&)>;

  // A load started less than this long before an activation makes the activation load nothing.
  static constexpr qint64 activationReloadMinMSecs = 3'000;

  // Requests go to `endpoint` with its common headers through `session`; the sessions of a
  // project seed `folders` and are kept in its session-list files. The service reloads its
  // list each time the application becomes active.
  ContainerService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                   SessionFolderRegistry& folders, const Clock& clock, QObject* parent = nullptr);

  // The app's service; fails loudly before the app made it.
  static ContainerService& shared();

  // ---- Neighbours ------------------------------------------------------------------------
  // The areas above the service that it asks; the app binds each at start-up.
  using AppStatePort = Port<ContainerAppState, NullContainerAppState>;
  using ConversationsPort = Port<ContainerConversations, NullContainerConversations>;
  AppStatePort& appState() { return appState_; }
  ConversationsPort& conversations() { return conversations_; }
  QList<PortState> ports() const;

  // The folder of a project whose first session is being made, the only one the agent's local
  // actions may touch until the session is shown.
  Q_SIGNAL void authorizedFolderChanged(const std::optional<QString>& folder);

  // The user's projects in the service's order, a project made in this run first.
  VELTO_OBSERVABLE(ProjectContainers, projects, setProjects, {})
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  // Advanced by each tenant reset: everything tenant-bound was dropped.
  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)
  // Advanced each time a list reply is applied.
  VELTO_OBSERVABLE(int, loadedGeneration, setLoadedGeneration, 0)

 public:
  // When the last list load was started (milliseconds since the epoch); none before the first.
  std::optional<qint64> lastLoadAt() const { return lastLoadAt_; }

  // ---- List, activation and tenant reset (ContainerService.cpp) ---------------------------
  // Every call sends a request; a reply without a "containers" list changes only isLoading.
  void loadProjects();
  // Loads unless a load started less than three seconds ago.
  void reloadOnActivation();
  // Deletes every session-list file now; empties the list and advances tenantGeneration on
  // the next main-thread turn.
  void resetForTenantChange();

  // ---- Operations (ContainerServiceOperations.cpp) ----------------------------------------
  // Completes with the new project (then first in `projects`), or none after a toast.
  void createProject(const QString& name, const QString& folderPath,
                     ProjectCompletion completion = {});
  // Completes with whether the service renamed it (a 2xx reply); only then the list follows.
  void renameProject(const QString& projectId, const QString& name, DoneCompletion completion = {});
  // Completes with whether the service deleted it (a 2xx reply); then the project leaves the
  // list, its session-list file is removed and the session list is loaded again.
  void deleteProject(const QString& projectId, DoneCompletion completion = {});
  // The project's sessions (a 200 reply with a "sessions" list), kept in its session-list
  // file; none on any failure.
  void loadProjectSessions(const QString& projectId, SessionsCompletion completion);
  // For a project the ingest has just made: authorises its folder, asks for a session in it
  // and says so; when no session comes, opens the project's page instead.
  void startSessionInProject(const ProjectContainer& project);

 private:
  // Sends on the current tenant; a reply arriving after a tenant reset or after the service
  // is gone is dropped.
  void send(const QByteArray& verb, const QUrl& url, const std::optional<QJsonObject>& body,
            std::function<void(const ServiceResponse&)> handler);
  std::optional<QUrl> projectURL(const QString& projectId, const QString& suffix = {}) const;
  QDateTime now() const;
  void showBubble(const QString& message, BubbleColor color, double seconds) const;

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  SessionFolderRegistry& folders_;
  const Clock& clock_;
  AppStatePort appState_{"containers.appState"};
  ConversationsPort conversations_{"containers.conversations"};
  // The signal above that other areas hear, reported while nothing listens to it.
  Notices notices_{this, "containers", &ContainerService::authorizedFolderChanged};
  std::optional<qint64> lastLoadAt_;
  // Advanced at once by a tenant reset (the published counter follows a turn later), so a
  // load sent right after the reset belongs to the new tenant.
  int requestGeneration_ = 0;
  // List loads of the current tenant still waiting for their reply.
  int pendingLoads_ = 0;
  // Creations, renames and deletions applied to the list; a load sent before one of them
  // answers with a list that does not know it.
  quint64 localChanges_ = 0;
};
