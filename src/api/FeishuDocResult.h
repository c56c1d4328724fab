#pragma once

#include <QString>

// A Feishu cloud document as the service read it: its text and title.
struct FeishuDocResult {
  QString content;
  QString title;
  // The length the service reports; else the number of characters of `content`.
  qint64 charCount = 0;

  bool operator==(const FeishuDocResult&) const = default;
};
