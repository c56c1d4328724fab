#include "core/LoopbackProof.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QByteArray LoopbackProof::newNonce() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return bytes.toHex();
}

QByteArray LoopbackProof::proof(const QByteArray& token, const QByteArray& nonce) {
  return QMessageAuthenticationCode::hash(nonce, token, QCryptographicHash::Sha256).toHex();
}
