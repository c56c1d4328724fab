#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where deck exports land and how they are written: names cleaned of the characters file
// systems refuse, new files that never replace one and never follow a link.
namespace DeckExportFiles {

// `name` without / \ : * ? " < > | and trimmed of spaces and tabs; "presentation" when
// nothing is left.
QString cleanName(const QString& name);
// A free path in `folder` for `name` + `suffix`: the plain name, else with "_" and the seconds
// since 1970, else with a counter after those.
QString freshPath(const QString& folder, const QString& name, const QString& suffix,
                  qint64 secondsSinceEpoch);
// Writes a new file at `path`; fails when anything (a file or a link) is there already. The
// system's description of the failure, or none.
std::optional<QString> writeNewFile(const QString& path, const QByteArray& bytes);
// Replaces the file at `path` (a place the user chose) as a whole; a link there is refused.
std::optional<QString> replaceChosenFile(const QString& path, const QByteArray& bytes);

}  // namespace DeckExportFiles
