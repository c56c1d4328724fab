#include "diagnostics/PackageSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace PackageSignature {

namespace {

constexpr qint64 kSignatureBytes = 64;
// A release package is a few hundred MB at most; beyond that it is not ours.
constexpr qint64 kMaxPackageBytes = qint64(2) * 1024 * 1024 * 1024;

}  // namespace

bool verify(const QString& packagePath, const QString& signaturePath,
            const QString& releasePublicKeyBase64) {
  const QByteArray der = QByteArray::fromBase64(releasePublicKeyBase64.trimmed().toLatin1());
  if (der.isEmpty()) return false;
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &cursor, der.size()),
                                                          &EVP_PKEY_free);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return false;

  QFile signatureFile(signaturePath);
  if (!signatureFile.open(QIODevice::ReadOnly) || signatureFile.size() != kSignatureBytes)
    return false;
  const QByteArray signature = signatureFile.readAll();
  QFile package(packagePath);
  if (!package.open(QIODevice::ReadOnly) || package.size() > kMaxPackageBytes) return false;
  // Ed25519 signs the message whole, so the package is read at once.
  const QByteArray message = package.readAll();
  if (message.size() != package.size()) return false;

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(context.get(),
                          reinterpret_cast<const unsigned char*>(signature.constData()),
                          size_t(signature.size()),
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          size_t(message.size())) == 1;
}

}  // namespace PackageSignature
