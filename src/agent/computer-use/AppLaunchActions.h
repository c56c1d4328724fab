#pragma once

#include <QByteArray>
#include <QStringList>

struct ActionCall;

// Bringing things to the front: "app_launch" activates a running application or starts an
// installed one, found by its name or a nickname among the desktop entries (exact names
// before beginnings, never a guess between two) and only when the user granted it;
// "open_file" and "reveal_file" hand a file of the session's folder to the desktop, refusing
// programs, scripts, installers and images, which start through app_launch or not at all.
namespace AppLaunchActions {

QByteArray appLaunch(const ActionCall& call);
QByteArray openFile(const ActionCall& call);
QByteArray revealFile(const ActionCall& call);

// The name itself, then the application names its nickname stands for.
QStringList appCandidates(const QString& name);

}  // namespace AppLaunchActions
