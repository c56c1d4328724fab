#pragma once

#include <QByteArray>
#include <QString>

// Whether a downloaded update package is the one the release was signed with: an Ed25519
// signature (64 raw bytes) over the whole file, checked against the release public key (base64
// of its SubjectPublicKeyInfo, a deployment setting). No key, a key of another kind, an
// unreadable file or signature: not verified.
namespace PackageSignature {

bool verify(const QString& packagePath, const QString& signaturePath,
            const QString& releasePublicKeyBase64);

}  // namespace PackageSignature
