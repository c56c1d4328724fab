#include "app/SnapshotScenes.h"

#include "app/ShellTargets.h"
#include "app/WindowSnapshot.h"
#include "app/launch/MainWindowManager.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "core/Guarded.h"
#include "state/AppState.h"

#include <QTimer>

SnapshotScenes::SnapshotScenes(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QList<QPair<QString, QString>> SnapshotScenes::parse(const QString& value) {
  QList<QPair<QString, QString>> entries;
  for (const QString& piece : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == piece.size() - 1) continue;
    entries.append({piece.left(colon), piece.mid(colon + 1)});
  }
  return entries;
}

void SnapshotScenes::later(std::chrono::milliseconds delay, std::function<void()> step) {
  if (env_.after) {
    env_.after(delay, guarded(this, std::move(step)));
    return;
  }
  QTimer::singleShot(delay, this, std::move(step));
}

void SnapshotScenes::schedule(const QString& value) {
  const auto entries = parse(value);
  for (qsizetype k = 0; k < entries.size(); ++k) {
    later(firstSceneDelay + sceneSpacing * k,
          [this, entry = entries.at(k)] { prepareScene(entry.first, entry.second); });
  }
}

void SnapshotScenes::prepareScene(const QString& name, const QString& path) {
  AppState& state = env_.state;
  env_.windows.openMainWindow();
  state.closeAllCenters();
  state.setShowingPelkoTasks(false);
  const auto& projects = env_.containers.projects();
  if (name == QStringLiteral("pelko")) {
    state.openPelkoTasks();
  } else if (name == QStringLiteral("design")) {
    state.setShowingDesignCenter(true);
  } else if (name == QStringLiteral("data")) {
    state.setShowingDataAnalysis(true);
  } else if (name == QStringLiteral("office")) {
    state.setShowingOfficeCenter(true);
  } else if (name == QStringLiteral("knowledge")) {
    state.setShowingKnowledgeCenter(true);
  } else if (name == QStringLiteral("project") || name == QStringLiteral("projectfiles")) {
    if (!projects.isEmpty()) {
      const ProjectContainer& project = projects.front();
      if (env_.setAuthorizedFolder) env_.setAuthorizedFolder(project.folderPath);
      state.setOpenedProjectId(project.id);
    }
  } else if (name.startsWith(QStringLiteral("assets"))) {
    env_.targets.assetLibrary->selectKind(name.mid(6));
    state.setShowingAssetLibrary(true);
  } else if (name == QStringLiteral("projwelcome")) {
    if (!projects.isEmpty()) {
      env_.engine.showSession(std::nullopt);
      state.setActiveContainerId(projects.front().id);
    }
  }
  const int popover = name == QStringLiteral("projectfiles") ? 1 : 0;
  later(captureDelay, [this, name, path, popover] {
    env_.snapshots.captureSnapshot(path, name, popover, QStringLiteral("auto"));
  });
}
