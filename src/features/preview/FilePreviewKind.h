#pragma once

#include <QString>

#include <optional>

// What view a previewed file is shown in, by its extension.
enum class FilePreviewKind { markdown, html, text, spreadsheet, csv, other };

namespace FilePreviewKinds {

// The extension as the desktop's path rule gives it: the text after the last dot of the last
// component, none for a name whose only dot is its first character (".env").
QString pathExtension(const QString& path);
FilePreviewKind forPath(const QString& path);

// "~" expanded, "." and ".." resolved, redundant separators removed.
QString standardizedPath(const QString& path);
// Whether `path` lies inside `folder` (never the folder itself), comparing where the two really
// are: links are resolved as far as the path exists, so a link inside the folder that points
// outside it does not count as inside.
bool isPathInside(const QString& path, const QString& folder);

}  // namespace FilePreviewKinds
