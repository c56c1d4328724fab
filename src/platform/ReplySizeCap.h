#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QNetworkReply;

// A size limit for replies whose body is read whole into memory. Qt's transfer timeout only
// notices a stalled transfer, so a server or proxy that keeps sending could otherwise grow the
// body without bound.
namespace ReplySizeCap {

// The service's JSON replies and avatar images stay far below this.
inline constexpr qint64 defaultMaxBytes = 8 * 1024 * 1024;
// Images fetched from the object store (generated pictures, history thumbnails) are larger.
inline constexpr qint64 imageMaxBytes = 64 * 1024 * 1024;

// Aborts `reply` as soon as its announced length (Content-Length) or the bytes received so far
// pass `maxBytes`. Call it right after the request is sent, on the reply's thread.
void apply(QNetworkReply* reply, qint64 maxBytes = defaultMaxBytes);
// Aborts `reply` as over `maxBytes`, for a reader that counts the bytes it took out itself.
void abortOverCap(QNetworkReply* reply, qint64 maxBytes);
// Why `reply` was aborted by its cap, as a failure text; none when it was not.
std::optional<QString> failure(const QNetworkReply* reply);

}  // namespace ReplySizeCap
