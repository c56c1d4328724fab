#pragma once

#include <QByteArray>

// How a client of the app's loopback action server tells the server's reply from that of any
// other program on the machine: the request carries a fresh random nonce, the reply the
// HMAC-SHA256 of it keyed by the launch's token, which only the server and the app's own
// clients hold. Stateless; any thread.
namespace LoopbackProof {

inline constexpr const char* nonceHeader = "X-Velto-Nonce";
inline constexpr const char* proofHeader = "X-Velto-Proof";

// 32 random bytes, hex.
QByteArray newNonce();
// The proof of `nonce` under `token`, hex.
QByteArray proof(const QByteArray& token, const QByteArray& nonce);

}  // namespace LoopbackProof
