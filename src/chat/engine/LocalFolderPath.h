#pragma once

#include <QString>

#include <optional>

// Folder paths as the user or the agent writes them: a leading "~" for the home folder, and
// folder paths that arrive percent-encoded from a file address.
namespace LocalFolderPath {

// `path` with a leading "~" or "~/" replaced by the home folder; anything else unchanged.
QString expandTilde(const QString& path);

// The percent-decoded form of `path` (tilde expanded) when only that form is a folder on
// disk: the path holds "%", decoding changes it, the path itself does not exist and the
// decoded one is a directory. None in every other case.
std::optional<QString> percentDecodedFolder(const QString& path);

}  // namespace LocalFolderPath
