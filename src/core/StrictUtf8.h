#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

// The text of `bytes` read as UTF-8; none when any byte sequence is not valid UTF-8, so a
// caller can fall back to another reading or skip the bytes instead of showing replacement
// characters.
inline std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}
