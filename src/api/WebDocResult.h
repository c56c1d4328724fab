#pragma once

#include <QString>

// A web page as the service read it: its text and title.
struct WebDocResult {
  QString content;
  QString title;
  // The length the service reports; else the number of characters of `content`.
  qint64 charCount = 0;

  bool operator==(const WebDocResult&) const = default;
};
