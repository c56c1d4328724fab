#pragma once

#include <QByteArrayView>
#include <QString>

// The two SHA-256 text functions of the diagnostic context.

// A SHA-256 digest (32 bytes) as lower-case hexadecimal text, two digits per byte: 64 characters.
QString sha256Hex(QByteArrayView digest);

// The first `length` characters of sha256Hex of the SHA-256 of `text`'s UTF-8 bytes; a length
// above 64 gives all 64 characters, 0 (or less) the empty text.
QString sha256HexPrefix(const QString& text, int length);
