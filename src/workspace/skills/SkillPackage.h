#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Unpacking a catalogue package (a zip archive) into a skill folder, in process. Every entry is
// checked before anything is written: absolute names, ".." components, links and other
// non-regular entries refuse the whole package, and so do archives past the size caps. The
// entries go to a hidden temporary folder (".install-XXXXXX") beside the destination; for an
// update the existing folder's other files are copied in too, and the staged folder then takes
// the destination's place in one exchange of names, so a crash leaves the old skill or the new
// one, never a mix. Files of an existing destination that the archive does not hold stay.
// Blocking: run it off the main thread.
namespace SkillPackage {

inline constexpr qint64 maxPackedBytes = 6 * 1024 * 1024;
inline constexpr qint64 maxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr qint64 maxEntries = 2000;
// The package reply may be this long: the packed cap in base64 (four characters for three
// bytes), with room for the envelope's other members and for "/" sent escaped as "\/" (one
// base64 character in 64, 128 KiB at the cap).
inline constexpr qint64 maxPackageReplyBytes = maxPackedBytes * 4 / 3 + 256 * 1024;

// Unpacks `archive` into `destination`, creating it and its parents when missing. The reason
// of a failure (for the log), or none.
std::optional<QString> unpack(const QByteArray& archive, const QString& destination);

// Removes every staging folder an interrupted unpack left in `skillsFolder` (a crash or a kill
// during an install, however recent); how many went. Only before any install of this process
// runs: a staging folder of a running install would go too.
int sweepStaging(const QString& skillsFolder);

}  // namespace SkillPackage
