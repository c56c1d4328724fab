#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QHostAddress;
struct ActionCall;

// `file_download`: one file from an http(s) address landed under a new name of a known product
// type in the call's folder. The body goes to a hidden stage file with a byte cap and time
// limits, its first bytes must carry the signature its extension claims, and it takes its name
// through a hard link, which never replaces anything. The destination's folder is opened beneath
// the scope once, before any traffic: the stage is made, written and landed through that
// descriptor, and a folder moved or swapped for a link meanwhile receives nothing. Only public
// addresses are fetched: every host, the first and each redirect's, is resolved, checked and then
// connected to as checked.
namespace FileDownloadActions {

QByteArray fileDownload(const ActionCall& call);

// The refusal of a destination file name by its extension, or nothing.
std::optional<QString> refuseUnsafeExtension(const QString& fileName);
// The refusal of a staged file whose first bytes do not match its extension, or nothing.
std::optional<QString> checkDownloadType(const QString& extension, const QByteArray& header);
// False for loopback, link-local, private, shared, multicast and reserved addresses.
bool isPublicAddress(const QHostAddress& address);

}  // namespace FileDownloadActions
