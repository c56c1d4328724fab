#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "workspace/projects/ProjectContext.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QPointer>

namespace Wiring {

void wireWorkspace(AppServices& services) {
  ProjectSnapshotService* snapshots = &ProjectSnapshotService::shared();
  services.shellHooks().removeSnapshotOrphans = [snapshots] { snapshots->removeOrphans(); };

  WebSocketChatService& engine = services.chatEngine();
  ChatEngineHooks& hooks = engine.hooks();
  hooks.takeProjectSnapshot =
      [snapshots](const QString& folder) -> std::optional<ProjectSnapshotHandle> {
    return snapshots->takeSnapshot(folder);
  };
  hooks.projectSnapshotChanges = [](const ProjectSnapshotHandle& handle) {
    return ProjectSnapshotService::changes(handle);
  };
  hooks.discardProjectSnapshot = [](const ProjectSnapshotHandle& handle) {
    ProjectSnapshotService::discard(handle);
  };
  hooks.discardProjectSnapshotInBackground = [snapshots](const ProjectSnapshotHandle& handle) {
    snapshots->discardInBackground(handle);
  };
  // A project session's turn carries the memory and criteria sections of its folder.
  const QPointer<WebSocketChatService> guardedEngine(&engine);
  hooks.projectStableContext = [guardedEngine](const QString& sessionId) -> std::optional<QString> {
    if (!guardedEngine || !guardedEngine->hooks().localSessionBinding) return std::nullopt;
    const std::optional<LocalSessionBinding> binding =
        guardedEngine->hooks().localSessionBinding(sessionId);
    if (!binding || !binding->folderPath || binding->folderPath->isEmpty()) return std::nullopt;
    return ProjectContext::stableContext(*binding->folderPath);
  };
}

}  // namespace Wiring
