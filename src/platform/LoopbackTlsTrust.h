#pragma once

#include <QStringList>

class QNetworkAccessManager;

// A server on this machine that is not in the system's trust store (the local demo service):
// requests of `network` to a loopback address accept its certificate when the certificate's
// public key has one of `pins` (base64 SHA-256 of its SubjectPublicKeyInfo, as web engines pin
// keys), whatever name or issuer it carries. Every other host, and any other key, is checked as
// usual. No pins: nothing changes.
void trustLoopbackPins(QNetworkAccessManager& network, const QStringList& pins);

// The pins the environment names (VELTO_TRUSTED_LOOPBACK_SPKI, comma-separated); none unset.
QStringList loopbackPinsFromEnvironment();
