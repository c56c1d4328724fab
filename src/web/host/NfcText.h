#pragma once

#include <QString>

// Ids, keys and raw values of the side panel compare as Unicode text: canonically equivalent
// spellings are equal, so both sides are brought to NFC first.
inline QString nfcText(const QString& text) {
  return text.normalized(QString::NormalizationForm_C);
}
inline bool sameNfcText(const QString& a, const QString& b) {
  return a == b || nfcText(a) == nfcText(b);
}
