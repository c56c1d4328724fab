#pragma once

#include <QString>

// The parts of an absolute, cleaned path as the agent's judgements read them, without touching
// the file system.
namespace PathParts {

inline QString join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The folder that holds `path`; "/" for the root's entries.
inline QString parent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

inline QString name(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Whether `path` is `folder` or lies in it.
inline bool within(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// `path` as the user reads it: the home folder as "~".
inline QString shown(const QString& path, const QString& home) {
  if (path == home) return QStringLiteral("~");
  if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
  return path;
}

}  // namespace PathParts
