#pragma once

#include <QString>

#include <optional>

class QByteArray;

// The media type of image bytes from their first 12 bytes alone: image/gif, image/webp,
// image/png or image/jpeg; none for fewer than 12 bytes or any other start.
std::optional<QString> sniffImageMIME(const QByteArray& bytes);
