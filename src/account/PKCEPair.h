#pragma once

#include <QString>

// The proof key of one authorisation (method S256): a random verifier that only this app
// knows and the challenge that the authorisation page is given.
struct PKCEPair {
  // 43 characters of base64url without padding.
  QString verifier;
  QString challenge;

  // 32 bytes from the system's cryptographically secure source as the verifier.
  static PKCEPair make();
  // The S256 challenge of `verifier`: the SHA-256 of its UTF-8 bytes, base64url without
  // padding.
  static QString challengeFor(const QString& verifier);
};
