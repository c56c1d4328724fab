#include "chat/engine/StreamTextRelease.h"

#include "chat/engine/StreamCharacters.h"

namespace StreamTextRelease {

QString take(QString& buffer, int runLimit) {
  QString released;
  if (const std::optional<qsizetype> cut = StreamCharacters::lastClauseBreak(buffer)) {
    released = buffer.left(*cut + 1);
    buffer.remove(0, *cut + 1);
  }
  if (StreamCharacters::hasAtLeast(buffer, runLimit)) {
    released += buffer;
    buffer.clear();
  }
  return released;
}

}  // namespace StreamTextRelease
