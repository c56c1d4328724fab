#pragma once

#include <QString>

// File names made from ids that come from the service or the identity: never a path.
namespace SafeFileName {

// `id` itself when it holds only [A-Za-z0-9._-] and does not start with a dot (the empty id
// included); otherwise the SHA-256 of its UTF-8 bytes in hexadecimal, so that two ids never
// share a file and none can climb out of its folder.
QString fromId(const QString& id);

}  // namespace SafeFileName
