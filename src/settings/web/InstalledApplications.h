#pragma once

#include <QList>
#include <QMap>
#include <QString>

struct DesktopApplication;
struct DesktopWindow;
class DesktopApplications;

// The applications the settings page offers for computer use's allow-list: application id to
// the name shown. Ids are the desktop-entry ids computer use checks.
namespace InstalledApplications {

using List = QMap<QString, QString>;

// The shown applications, leaving out helpers, agents, updaters and names beginning with a dot
// (compared case-sensitively); a later entry with the same id replaces an earlier one.
List scan(const QList<DesktopApplication>& applications);
// `installed` with the applications of the windows shown now added, their names taking the
// place of an installed entry's; windows of process `ownPid` are this app's and left out.
List withRunning(List installed, DesktopApplications& applications,
                 const QList<DesktopWindow>& windows, qint64 ownPid);

}  // namespace InstalledApplications
