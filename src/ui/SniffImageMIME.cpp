#include "ui/SniffImageMIME.h"

#include <QByteArray>

std::optional<QString> sniffImageMIME(const QByteArray& bytes) {
  if (bytes.size() < 12) return std::nullopt;
  if (bytes.startsWith("GIF8")) return QStringLiteral("image/gif");
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
  if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) return QStringLiteral("image/png");
  if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff"))) return QStringLiteral("image/jpeg");
  return std::nullopt;
}
