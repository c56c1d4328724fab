#pragma once

#include <QString>

// Whether a file lies inside a folder, as the previews and the side panel's file tabs decide
// what they may show: where the paths really are, so a link inside the folder that points
// elsewhere does not count as inside.
namespace PathContainment {

// A leading "~" replaced by the home folder.
QString expandTilde(const QString& path);
// "~" expanded, "." and ".." resolved, redundant separators removed.
QString standardized(const QString& path);
// Strictly inside (never the folder itself), links resolved as far as each path exists.
bool isInside(const QString& path, const QString& folder);

}  // namespace PathContainment
