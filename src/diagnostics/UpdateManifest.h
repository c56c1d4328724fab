#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The signed description an update archive carries beside its package: the package's file
// name, the release's version, the package's size and SHA-256. The archive holds the package,
// `velto-update.json` (this manifest) and `velto-update.json.sig` (an Ed25519 signature of the
// manifest's bytes with the release key). Only the manifest is read before it is verified; the
// package is then unpacked alone, within the signed size, and must hash to the signed digest.
struct UpdateManifest {
  static constexpr auto fileName = "velto-update.json";
  static constexpr auto signatureName = "velto-update.json.sig";
  // A manifest is a few lines; anything larger is not one.
  static constexpr qint64 maxBytes = 16 * 1024;

  QString file;
  QString version;
  qint64 size = 0;
  QByteArray sha256;  // 32 raw bytes

  // The manifest in its signed form: compact JSON with sorted keys.
  QByteArray toJson() const;
  // None unless every field is present and sound: a plain file name (letters, digits and
  // ". _ + -", starting with a letter, digit or "_"), a version, a positive size, a 64-hex-digit
  // digest.
  static std::optional<UpdateManifest> parse(const QByteArray& bytes);
};
