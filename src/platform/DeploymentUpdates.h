#pragma once

#include <QString>

class QByteArray;

// What the self-update asks the service for and trusts: the `platform` of the update check
// (`updatePlatform`, "macos" unless set) and the Ed25519 release public key, base64 of its
// SubjectPublicKeyInfo (`updateReleasePublicKey`; empty: no package verifies).
struct DeploymentUpdates {
  QString platform;
  QString releasePublicKey;

  static DeploymentUpdates current();
  static DeploymentUpdates resolve(const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
