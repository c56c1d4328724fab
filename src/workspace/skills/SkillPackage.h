#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Unpacking a catalogue package (a zip archive) into a skill folder, in process. Every entry is
// checked before anything is written: absolute names, ".." components, links and other
// non-regular entries refuse the whole package, and so do archives past the size caps. The
// entries go to a hidden temporary folder beside the destination and are then moved into
// place; files of an existing destination that the archive does not hold stay. Blocking: run
// it off the main thread.
namespace SkillPackage {

inline constexpr qint64 maxPackedBytes = 6 * 1024 * 1024;
inline constexpr qint64 maxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr qint64 maxEntries = 2000;

// Unpacks `archive` into `destination`, creating it and its parents when missing. The reason
// of a failure (for the log), or none.
std::optional<QString> unpack(const QByteArray& archive, const QString& destination);

}  // namespace SkillPackage
