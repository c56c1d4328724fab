#pragma once

#include "platform/DeviceDescription.h"

#include <QString>

class SettingsStore;

// How this machine names itself to the service at sign-in.
namespace MachineIdentity {

// Where the fallback fingerprint is kept when the machine has no id of its own.
inline const QString hardwareFingerprintKey = QStringLiteral("velto.hardware_fingerprint");

// The SHA-256 of the machine id at `machineIdPath` as 64 lower-case hex digits; without that
// id, a random upper-case UUID made once and kept in `settings` under hardwareFingerprintKey.
// Any thread.
QString hardwareFingerprint(const QString& machineIdPath, SettingsStore& settings);

// "macOS" (the name the service knows the client by), the system's pretty name and the host
// name ("MacBook" when there is none). Any thread.
DeviceDescription deviceDisplayName();

}  // namespace MachineIdentity
