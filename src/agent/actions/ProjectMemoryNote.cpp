#include "agent/actions/ProjectMemoryNote.h"

#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"

#include <QDateTime>

#include <fcntl.h>

ProjectMemoryNote::Appended ProjectMemoryNote::append(const QString& root, const QString& folder,
                                                      const QString& text) {
  QString note = text.trimmed();
  note.replace(QLatin1String("\r\n"), QLatin1String(" "));
  note.replace(QLatin1Char('\n'), QLatin1Char(' '));
  note.replace(QLatin1Char('\r'), QLatin1Char(' '));
  note = note.left(NativeActionLimits::memoryNoteMaxChars);
  const QString hidden = folder + QStringLiteral("/.velto");
  const QString file = hidden + QStringLiteral("/memory.md");
  if (note.isEmpty())
    return {.ok = false, .file = file, .saved = {}, .error = QStringLiteral("text 为空")};
  const QString line = QStringLiteral("- ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                       QStringLiteral(" ") + note + QLatin1Char('\n');
  int error = BeneathFile::makeFolders(root, hidden);
  if (error == 0) {
    const BeneathFile::Handle memory =
        BeneathFile::open(root, file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    error = memory.isOpen() ? BeneathFile::writeAll(memory.fd(), line.toUtf8()) : memory.error();
  }
  if (error != 0)
    return {.ok = false, .file = file, .saved = {}, .error = BeneathFile::describe(error)};
  return {.ok = true, .file = file, .saved = note, .error = {}};
}
