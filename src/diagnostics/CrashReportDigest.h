#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The summary of one system crash report (".ips": a header object on the first line, the body
// object after it) that is sent with its error report: header facts, the exception, the
// termination reason, the crashing thread's first 45 frames and the images those frames name
// (name, uuid, base, arch; never a path). Other threads are left out and the text is cut at
// 12,000 characters, so one report always fits one request. Pure; safe on any thread.
namespace CrashReportDigest {

struct Digest {
  QString incidentId;
  QString appVersion;
  QString osVersion;
  QString exceptionType;
  QString signal;
  QString reason;
  QString topFrames;  // the first four frame lines, joined by " < "
  QString text;
};

inline constexpr int maxFrames = 45;
inline constexpr int maxTextCharacters = 12000;

// None when the bytes hold no line feed, or the header or body is no JSON object.
std::optional<Digest> digest(const QByteArray& report);

}  // namespace CrashReportDigest
