#pragma once

#include <QStringList>

// The accounts whose removal the keyring has not confirmed yet, kept in a small file across
// runs so that a sign-out is finished at the next start. It holds account names only, never
// a value, grouped by credential service.
namespace PendingCredentialRemovals {

// The accounts of `service` listed in `file`; none when the file is missing or unreadable.
QStringList read(const QString& file, const QString& service);
// Replaces the list of `service` in `file` (written whole, owner-only); the file goes away
// when no service has anything left. Returns whether the file now says so.
bool write(const QString& file, const QString& service, const QStringList& accounts);

}  // namespace PendingCredentialRemovals
