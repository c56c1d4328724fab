#pragma once

#include <QString>

#include <optional>

// The exported pattern: the service's SVG text as UTF-8 without a byte-order mark, under the
// design's name.
namespace PatternExport {

// The design's name, or "纸样", followed by ".svg"; a bare file name, so "/" becomes "_".
QString proposedFileName(const std::optional<QString>& designName);
// Writes `svg` to `path` in one piece and logs the outcome (tag "Pattern"); the failure's
// description, or none.
std::optional<QString> writeSvg(const QString& path, const QString& svg);

}  // namespace PatternExport
