#include "core/Sha256.h"

#include <QCryptographicHash>

QString sha256Hex(QByteArrayView digest) {
  return QString::fromLatin1(digest.toByteArray().toHex());
}

QString sha256HexPrefix(const QString& text, int length) {
  if (length <= 0) return {};
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
  return sha256Hex(digest).left(length);
}
