#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// One member of an update archive read through `unzip -p`, never unpacked by unzip itself: the
// bytes go to a sink as they come, up to a limit and within a time. A member past the limit, a
// sink that refuses, an unzip that fails or outlives its time: the read stops and unzip is
// killed.
namespace UpdateArchive {

enum class Outcome { ok, tooLarge, failed, timedOut };

struct Read {
  Outcome outcome = Outcome::failed;
  QString detail;  // failed: unzip's exit code or why it could not run
  qint64 bytes = 0;
};

// `sink` answers false when it cannot take the chunk.
Read stream(const QString& unzipProgram, const QString& archive, const QString& member,
            qint64 limit, std::chrono::milliseconds timeout,
            const std::function<bool(const QByteArray&)>& sink);

}  // namespace UpdateArchive
