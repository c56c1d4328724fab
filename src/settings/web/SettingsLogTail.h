#pragma once

#include <QString>
#include <QStringList>

// The last lines of a log file as the settings page shows them: at most the last 128 KB read,
// at most the last 200 lines. A missing file has no lines; any other error of opening, seeking
// or reading gives its text.
struct SettingsLogTail {
  static constexpr qint64 maxBytes = 131072;
  static constexpr qsizetype maxLines = 200;

  QStringList lines;
  QString error;  // empty on success

  static SettingsLogTail read(const QString& path);
};
