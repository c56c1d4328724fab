#pragma once

#include <QString>

// The project's memory file: `memory.md` in the hidden `.velto` folder of a project folder,
// one dated line per note.
namespace ProjectMemoryNote {

struct Appended {
  bool ok = false;
  QString file;
  QString saved;
  QString error;
};

// Appends `text` (trimmed, line breaks made blanks, cut to 2000 characters) to the memory file
// of `folder` (canonical, inside `root`), creating the hidden folder when it is missing.
Appended append(const QString& root, const QString& folder, const QString& text);

}  // namespace ProjectMemoryNote
