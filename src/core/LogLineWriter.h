#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

// The one writer of log lines: a JSON object on one line, members in the order
// level, tag, message, timestamp, extra, no spaces, `extra` keys sorted, UTF-8. Strings are
// escaped as the system's JSON encoder does: \" \\ \/ \n \r \t \b \f, other controls as \u00XX;
// U+2028 and U+2029 as \u2028 and \u2029, so that no viewer breaks an entry in two.
class LogLineWriter {
 public:
  // The most bytes of one line, its line feed included. A caller that logs a whole reply body
  // would otherwise make one line a large part of app.log's 1 MiB and of an upload batch.
  static constexpr qsizetype maxLineBytes = 65'536;

  // The line with its final line feed. A string value that cannot be encoded (a lone UTF-16
  // surrogate) is written as ""; `extra` is left out when it is empty or cannot be encoded.
  // A line that would pass maxLineBytes has its longest string values (tag, message, extra
  // values) cut to one common length, on a character boundary, each followed by the marker
  // "…[截断 N 字节]" (N: the UTF-8 bytes cut off), so that it fits.
  static QByteArray line(QStringView level, QStringView tag, QStringView message, qint64 timestamp,
                         const QMap<QString, QString>& extra);
  // The same with `extra` = `context` with `overrides` laid over it (an override wins on an
  // equal key), merged while writing.
  static QByteArray line(QStringView level, QStringView tag, QStringView message, qint64 timestamp,
                         const QMap<QString, QString>& context,
                         const QMap<QString, QString>& overrides);

  // Appends `text` as a JSON string (with its quotation marks) to `out`; false, with `out`
  // unchanged, when `text` holds a lone surrogate.
  static bool appendString(QByteArray& out, QStringView text);
};
