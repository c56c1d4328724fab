#pragma once

#include <QString>

class QByteArray;
class QProcessEnvironment;

// What the self-update asks the service for and trusts: the `platform` of the update check
// (`updatePlatform`, "macos" unless set) and the Ed25519 release public key, base64 of its
// SubjectPublicKeyInfo (`updateReleasePublicKey`; empty: no package verifies). The environment's
// VELTO_UPDATE_RELEASE_PUBLIC_KEY stands in for the key, as the service's addresses are
// overridden, so that a local demo can sign its own releases.
struct DeploymentUpdates {
  QString platform;
  QString releasePublicKey;

  static DeploymentUpdates current();
  static DeploymentUpdates resolve(const QByteArray& deploymentJson,
                                   const QProcessEnvironment& environment);

 private:
  static QByteArray builtInJson();
};
