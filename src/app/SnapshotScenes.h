#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>

class AppState;
class ContainerService;
class MainWindowManager;
class WebSocketChatService;
class WindowSnapshot;
struct ShellTargets;

// The diagnostic scenes of the launch: VELTO_SNAPSHOT lists "scene:path" entries separated by
// ";"; entry k shows its scene of the main window 2.5 + 5k seconds after launch and writes a
// PNG of the window to its path 2.2 seconds later. The scenes change the live state and
// nothing puts it back. Main thread.
class SnapshotScenes : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Environment {
    AppState& state;
    ContainerService& containers;
    WebSocketChatService& engine;
    MainWindowManager& windows;
    WindowSnapshot& snapshots;
    const ShellTargets& targets;
    // The folder the agent may touch (a scene of a project authorises its folder).
    std::function<void(const std::optional<QString>& folder)> setAuthorizedFolder;
    DelayScheduler after;  // timers when empty
  };

  static constexpr std::chrono::milliseconds firstSceneDelay{2500};
  static constexpr std::chrono::milliseconds sceneSpacing{5000};
  static constexpr std::chrono::milliseconds captureDelay{2200};

  explicit SnapshotScenes(Environment environment, QObject* parent = nullptr);

  // The accepted (scene, path) entries in order; malformed pieces are skipped silently.
  static QList<QPair<QString, QString>> parse(const QString& value);

  void schedule(const QString& value);
  void prepareScene(const QString& name, const QString& path);

 private:
  void later(std::chrono::milliseconds delay, std::function<void()> step);

  Environment env_;
};
