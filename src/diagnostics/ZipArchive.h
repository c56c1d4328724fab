#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Zip archives read and written in process with libzip: the update's archive is read and the
// support bundle written without starting a program, which a fresh machine may not have.
namespace ZipArchive {

// `absent`: the archive reads but holds no such member; `failed`: the archive or the member does
// not read whole (a cut or damaged file).
enum class Outcome { ok, tooLarge, failed, timedOut, absent };

struct Read {
  Outcome outcome = Outcome::failed;
  QString detail;  // failed: why
  qint64 bytes = 0;
};

// Streams the member named exactly `member` to `sink` as it is inflated, never to a file of its
// own. A member past `limit` (by its recorded size or by what it inflates to), a sink that
// answers false, an archive or member that does not read whole (a wrong checksum included),
// or a read that outlives `timeout` stops the read.
Read stream(const QString& archive, const QString& member, qint64 limit,
            std::chrono::milliseconds timeout, const std::function<bool(const QByteArray&)>& sink);

using Members = QList<std::pair<QString, QByteArray>>;
// An archive of `members` (name, bytes) in memory, compressed; none, with `error` set, when
// libzip cannot make it.
std::optional<QByteArray> zipped(const Members& members, QString* error = nullptr);

}  // namespace ZipArchive
