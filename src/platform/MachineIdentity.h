#pragma once

#include "platform/DeviceDescription.h"

#include <QString>

#include <functional>

class QObject;
class SettingsStore;

// How this machine names itself to the service at sign-in.
namespace MachineIdentity {

// Where the stored fingerprint is kept.
inline const QString hardwareFingerprintKey = QStringLiteral("velto.hardware_fingerprint");
// The machine id that stands in for the hardware serial on Linux.
inline const QString systemMachineIdPath = QStringLiteral("/etc/machine-id");

// The SHA-256 of the machine id at `machineIdPath` as 64 lower-case hex digits, computed
// afresh each time; without that id, storedFingerprint(settings). Any thread.
QString hardwareFingerprint(const QString& machineIdPath, SettingsStore& settings);

// The text kept in `settings` under hardwareFingerprintKey, whatever its form; on first use a
// random upper-case UUID (with hyphens) is made and kept there for good. Any thread.
QString storedFingerprint(SettingsStore& settings);

// "macOS" (the name the service knows the client by), the system's pretty name and the host
// name ("MacBook" when there is none). Any thread.
DeviceDescription deviceDisplayName();
// The same for a machine of the host name `hostName`.
DeviceDescription deviceDisplayName(const QString& hostName);

// The computer's name as its user set it: `prettyHostname` trimmed when it is not blank, else
// `hostName`.
QString computerName(const QString& prettyHostname, const QString& hostName);
// Asks the system bus for the PrettyHostname of org.freedesktop.hostname1 without blocking and
// calls `done` on `context`'s thread with computerName() of it and the host name; the host name
// alone when the bus or the service is not there. Nothing is called once `context` is gone.
void fetchComputerName(QObject* context, std::function<void(const QString& name)> done);

}  // namespace MachineIdentity
