#pragma once

#include <QByteArray>
#include <QString>

// A screenshot ready for upload: JPEG when it could be re-encoded, else the bytes as given.
struct CompressedScreenshot {
  QByteArray data;
  QString fileName;
  // "image/jpeg" or "image/png".
  QString mimeType;

  friend bool operator==(const CompressedScreenshot&, const CompressedScreenshot&) = default;
};
