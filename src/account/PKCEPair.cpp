#include "account/PKCEPair.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

QString base64URLWithoutPadding(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

PKCEPair PKCEPair::make() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QString verifier = base64URLWithoutPadding(
      QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)));
  return {verifier, challengeFor(verifier)};
}

QString PKCEPair::challengeFor(const QString& verifier) {
  return base64URLWithoutPadding(
      QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}
