#include "settings/web/InstalledApplications.h"

#include "agent/computer-use/DesktopApplications.h"
#include "platform/DesktopControl.h"

namespace InstalledApplications {

List scan(const QList<DesktopApplication>& applications) {
  List list;
  for (const DesktopApplication& application : applications) {
    const QString& name = application.name;
    if (name.contains(QLatin1String("Helper")) || name.contains(QLatin1String("Agent")) ||
        name.contains(QLatin1String("Updater")) || name.startsWith(QLatin1Char('.')))
      continue;
    list.insert(application.id.isEmpty() ? name : application.id, name);
  }
  return list;
}

List withRunning(List installed, DesktopApplications& applications,
                 const QList<DesktopWindow>& windows, qint64 ownPid) {
  for (const DesktopWindow& window : windows) {
    if (ownPid != 0 && window.pid == ownPid) continue;
    const std::optional<DesktopApplication> application = applications.forWindow(window);
    if (!application || application->id.isEmpty()) continue;
    installed.insert(application->id,
                     application->name.isEmpty() ? application->id : application->name);
  }
  return installed;
}

}  // namespace InstalledApplications
