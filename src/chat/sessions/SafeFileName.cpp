#include "chat/sessions/SafeFileName.h"

#include "core/Sha256.h"

#include <QCryptographicHash>

namespace SafeFileName {

namespace {

bool isSafeFileNameCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'.' || u == u'_' || u == u'-';
}

}  // namespace

QString fromId(const QString& id) {
  const bool safe = !id.startsWith(QLatin1Char('.')) &&
                    std::all_of(id.begin(), id.end(), isSafeFileNameCharacter);
  if (safe) return id;
  return sha256Hex(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256));
}

}  // namespace SafeFileName
