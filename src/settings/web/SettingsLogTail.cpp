#include "settings/web/SettingsLogTail.h"

#include <QFile>
#include <QFileInfo>

SettingsLogTail SettingsLogTail::read(const QString& path) {
  if (!QFileInfo::exists(path)) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
  const qint64 size = file.size();
  if (!file.seek(size >= maxBytes ? size - maxBytes : 0)) return {{}, file.errorString()};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
  // fromUtf8 replaces what does not decode, so a cut character spoils only itself.
  QStringList pieces = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  // The read began inside a line, which is only part of it.
  if (size > maxBytes && !pieces.isEmpty()) pieces.removeFirst();
  if (pieces.size() > maxLines) pieces = pieces.mid(pieces.size() - maxLines);
  return {pieces, {}};
}
