#pragma once

#include <QString>

class AppServices;
class HeaderProjectFiles;
class QObject;
class QWidget;

// The projects' and the local actions' wiring.
namespace Wiring {

// The projects: the engine's snapshots of a project folder around a turn, the start-up removal
// of snapshots left by earlier runs, the memory and criteria sections of a session's turn, and
// the criteria runs and folder watcher that follow the authorised folder and files copied in.
void wireWorkspace(AppServices& services);

// The page of one local project with its sessions, as the projects centre shows it.
QWidget* makeProjectPage(AppServices& services, const QString& projectId);

// The chat header's project files, listed and shown as the project page does.
HeaderProjectFiles* makeHeaderProjectFiles(AppServices& services, QObject* parent);

// The local actions: the engine's tool calls, the authorised folder of the shown session and a
// new project, and the loopback endpoint's start and stop with the app.
void wireAgent(AppServices& services);

}  // namespace Wiring
