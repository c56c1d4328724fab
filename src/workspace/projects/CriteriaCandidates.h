#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Which files of a project folder take part in criteria extraction: the readable kinds, most
// relevant first, at most `selectionLimit`; and the file map and signature by which a change of
// those documents is noticed. Pure functions of the file system, callable from any thread.
namespace CriteriaCandidates {

struct FileMeta {
  QString relPath;
  QDateTime modified;  // invalid when the file system reports none
  friend bool operator==(const FileMeta&, const FileMeta&) = default;
};

struct Doc {
  QString path;
  QString text;
  bool truncated = false;
};

struct Selection {
  QList<FileMeta> selected;
  qint64 unsupported = 0;
  qint64 overflow = 0;
};

inline constexpr qsizetype selectionLimit = 40;
const QStringList& extensions();
const QStringList& priorityKeywords();

// The folder's regular files, hidden files and folders left out; files reached through a link
// that leads outside the folder are skipped with a warning.
QList<FileMeta> listFiles(const QString& folder);
Selection select(const QList<FileMeta>& files);
bool isPriorityName(const QString& relPath);
// Whether `path` lies inside `root`, comparing whole path components.
bool isInside(const QString& root, const QString& path);
QMap<QString, qint64> fileMap(const QString& folder);
QString signature(const QMap<QString, qint64>& map);

}  // namespace CriteriaCandidates
