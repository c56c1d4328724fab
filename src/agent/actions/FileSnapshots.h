#pragma once

#include <QString>

#include <optional>

// The store of the previous contents of files that the agent overwrote or edited: one key
// folder per source file (named by the SHA-256 of its path, with the path in "_origin.txt")
// under `.velto/file_snapshots` of the home folder, holding the newest dated copies.
namespace FileSnapshots {

struct Outcome {
  std::optional<QString> backup;  // the copy's path
  qint64 previousSize = 0;
  std::optional<QString> note;  // why no copy was made
};

// Copies the file (canonical, inside `root`) into the store before it changes.
Outcome take(const QString& root, const QString& path, const QString& home);

QString storeFolder(const QString& home);
QString originFileName();

}  // namespace FileSnapshots
