#pragma once

#include <QString>

// A document the service read for the user: its text and title.
struct ServiceDocumentText {
  QString content;
  QString title;
  // The length the service reports; else the number of characters of `content`.
  qint64 charCount = 0;

  bool operator==(const ServiceDocumentText&) const = default;
};
