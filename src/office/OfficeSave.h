#pragma once

#include "office/OfficeOutcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One write of an office document to the user's disk.
struct OfficeSaveRequest {
  QString path;
  QByteArray data;
  // The digest of what the caller expects on disk now; none: no file may be there.
  std::optional<QString> expectedBaseline = std::nullopt;
  // A copy export: legacy targets allowed, no content validation.
  bool isCopy = false;
  // The replaced file's bytes are kept in ".velto-backups" beside it.
  bool keepBackup = false;
  // `path` is the file where the caller opened it, its links resolved then: it is written there
  // as it is, and a link found along it now refuses the save instead of being followed.
  bool inPlace = false;
};

// Writes beside the target, checks, flushes and puts in place with one rename (or, for a new
// file, a move that cannot replace anything), under a per-target lock shared across processes.
// The new baseline, or why nothing was replaced. Blocking; runs on OfficeFileIO.
OfficeOutcome<QString> saveOfficeFile(const OfficeSaveRequest& request);

// Moves a written temporary file to a new target without ever replacing a file there: an
// exclusive rename where the file system has one, else a hard link and the temporary name's
// removal (RenameWithoutReplacing). True when the target now holds the file.
bool placeNewOfficeFile(const QString& temporary, const QString& target);

// Removes what a save of the document at `path` left beside it when its process died: its
// temporaries (the app's temporary form, and the ".velto-<UUID>.<ext>" of earlier versions) and
// its lock when no save holds it, each only when older than a save ever lasts (two minutes).
// How many were removed. Blocking; runs on OfficeFileIO before the document is read.
int removeOfficeSaveLeftovers(const QString& path, double nowSecs);
