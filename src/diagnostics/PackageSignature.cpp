#include "diagnostics/PackageSignature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace PackageSignature {

namespace {

constexpr qsizetype kSignatureBytes = 64;

}  // namespace

bool verify(const QByteArray& message, const QByteArray& signature,
            const QString& releasePublicKeyBase64) {
  const QByteArray der = QByteArray::fromBase64(releasePublicKeyBase64.trimmed().toLatin1());
  if (der.isEmpty() || signature.size() != kSignatureBytes) return false;
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &cursor, der.size()),
                                                          &EVP_PKEY_free);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(
             context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
             size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
             size_t(message.size())) == 1;
}

}  // namespace PackageSignature
