#pragma once

#include <QString>

#include <optional>

class QDBusConnection;

// The count on the app's entry in the desktop's launcher or dock, announced with the Unity
// launcher-entry signal that docks and panels listen for. Nobody listening is no failure.
namespace LauncherEntry {

inline const QString interfaceName = QStringLiteral("com.canonical.Unity.LauncherEntry");

// Emits Update for "application://<desktopId>.desktop" with "count" and "count-visible" (none:
// hidden, count 0). False when `bus` is not connected.
bool sendCount(QDBusConnection& bus, const QString& desktopId, std::optional<qint64> count);

}  // namespace LauncherEntry
