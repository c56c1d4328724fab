#pragma once

#include <QByteArray>
#include <QString>

// Whether a message is the one the release was signed with: an Ed25519 signature (64 raw bytes)
// over the whole message, checked against the release public key (base64 of its
// SubjectPublicKeyInfo, a deployment setting). No key, a key of another kind or a signature of
// another length: not verified.
namespace PackageSignature {

bool verify(const QByteArray& message, const QByteArray& signature,
            const QString& releasePublicKeyBase64);

}  // namespace PackageSignature
