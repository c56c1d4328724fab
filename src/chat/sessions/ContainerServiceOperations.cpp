#include "chat/sessions/ContainerService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/engine/LocalFolderPath.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"

#include <QPointer>

namespace {

constexpr double kContainerToastSeconds = 3.0;
constexpr double kContainerStartedToastSeconds = 2.0;

bool containerIs2xx(const ServiceResponse& response) {
  return !response.transportError && response.status >= 200 && response.status <= 299;
}

}  // namespace

void ContainerService::createProject(const QString& name, const QString& folderPath,
                                     ProjectCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sent = LocalFolderPath::percentDecodedFolder(folderPath).value_or(folderPath);
  if (sent != folderPath) {
    AppLogger::shared().log(QStringLiteral("ContainerService"),
                            QStringLiteral("⚠️ 项目文件夹路径是 URL "
                                           "编码串，已按磁盘实情改报解码后的路径 raw=") +
                                LoggedText::path(folderPath) + QStringLiteral(" → ") +
                                LoggedText::path(sent));
  }
  // The user picked the folder here: its sessions may use it on this computer.
  const LocalFolderRecord::Verdict verdict = folders_.localFolders().pickVerdict(sent);
  if (verdict.standing == LocalFolderRecord::Standing::refused) {
    showBubble(verdict.reason, BubbleColor::error, kContainerToastSeconds);
    if (completion) completion(std::nullopt);
    return;
  }
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/api/native/containers"));
  if (!url) {
    if (completion) completion(std::nullopt);
    return;
  }
  folders_.localFolders().remember(sent);
  const QJsonObject body{{QStringLiteral("name"), name},
                         {QStringLiteral("folder_path"), sent},
                         {QStringLiteral("type"), QStringLiteral("project")}};
  send("POST", *url, body, [this, completion](const ServiceResponse& response) {
    std::optional<ProjectContainer> project;
    if (!response.transportError) {
      if (const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body))
        project = ProjectContainer::fromJson(*reply, now());
    }
    if (project) {
      ProjectContainers list = projects();
      list.removeIf([&project](const ProjectContainer& p) { return p.id == project->id; });
      list.prepend(*project);
      ++localChanges_;
      setProjects(list);
    } else {
      AppLogger::shared().log(QStringLiteral("ContainerService"),
                              QStringLiteral("[createProject] failed: status=") +
                                  QString::number(response.status) + QStringLiteral(" error=") +
                                  response.transportError.value_or(QStringLiteral("nil")),
                              AppLogger::Level::warn);
      showBubble(QStringLiteral("新建项目失败"), BubbleColor::error, kContainerToastSeconds);
    }
    if (completion) completion(project);
  });
}

void ContainerService::renameProject(const QString& projectId, const QString& name,
                                     DoneCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = projectURL(projectId);
  if (!url) {
    if (completion) completion(false);
    return;
  }
  send("PATCH", *url, QJsonObject{{QStringLiteral("name"), name}},
       [this, projectId, name, completion](const ServiceResponse& response) {
         const bool renamed = containerIs2xx(response);
         if (renamed) {
           ProjectContainers list = projects();
           for (ProjectContainer& project : list) {
             if (project.id != projectId) continue;
             project.name = name;
             break;
           }
           ++localChanges_;
           setProjects(list);
         }
         if (completion) completion(renamed);
       });
}

void ContainerService::deleteProject(const QString& projectId, DoneCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = projectURL(projectId);
  if (!url) {
    if (completion) completion(false);
    return;
  }
  send("DELETE", *url, std::nullopt,
       [this, projectId, completion](const ServiceResponse& response) {
         const bool deleted = containerIs2xx(response);
         if (deleted) {
           ProjectContainers list = projects();
           list.removeIf([&projectId](const ProjectContainer& p) { return p.id == projectId; });
           ++localChanges_;
           setProjects(list);
           folders_.removeSessionList(SessionFolderRegistry::ListKind::project, projectId);
           conversations_->loadConversations();
         }
         if (completion) completion(deleted);
       });
}

void ContainerService::loadProjectSessions(const QString& projectId,
                                           SessionsCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = projectURL(projectId, QStringLiteral("/sessions"));
  if (!url) {
    if (completion) completion(std::nullopt);
    return;
  }
  send("GET", *url, std::nullopt, [this, projectId, completion](const ServiceResponse& response) {
    const std::optional<QJsonObject> reply = !response.transportError && response.status == 200
                                                 ? JsonRead::parseObject(response.body)
                                                 : std::nullopt;
    const std::optional<QList<QJsonObject>> rows =
        reply ? JsonRead::objectList(reply->value(QStringLiteral("sessions"))) : std::nullopt;
    if (!rows) {
      if (completion) completion(std::nullopt);
      return;
    }
    Conversations sessions;
    const QDateTime at = now();
    for (const QJsonObject& row : *rows) {
      std::optional<Conversation> record = Conversation::fromServerRow(row, at);
      if (!record) continue;
      folders_.seed(record->id, record->containerId, record->folderPath);
      sessions.append(*record);
    }
    folders_.saveSessionList(sessions, SessionFolderRegistry::ListKind::project, projectId);
    if (completion) completion(sessions);
  });
}

void ContainerService::startSessionInProject(const ProjectContainer& project) {
  VELTO_EXPECT_MAIN_THREAD();
  // A project listed by the service but never bound here gives the agent no folder; its first
  // session asks when it is shown.
  const bool usable = project.folderPath && folders_.localFolders().usable(*project.folderPath);
  emit authorizedFolderChanged(usable ? project.folderPath : std::nullopt);
  conversations_->createConversation(project.id, [self = QPointer(this), id = project.id](
                                                     const std::optional<Conversation>& created) {
    if (created || !self) return;
    AppLogger::shared().log(QStringLiteral("Container"),
                            QStringLiteral("项目内自动开会话失败，退回项目 L2 project=") + id);
    self->appState_->openProject(id);
  });
  showBubble(QStringLiteral("已创建项目 📁 说一句要做什么"), BubbleColor::success,
             kContainerStartedToastSeconds);
}
