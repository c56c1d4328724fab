#pragma once

#include <QtGlobal>

// The sizes every way into the editor and back to disk keeps to; the checked read and the
// package validation both read them, so they live below either.
namespace OfficeFiles {

// The largest office, PDF, CSV, Markdown or HTML file read, validated, saved or downloaded.
inline constexpr qint64 sizeLimit = 52'428'800;
inline constexpr qint64 readChunk = 65'536;
inline constexpr qsizetype longestPath = 4'096;

}  // namespace OfficeFiles
