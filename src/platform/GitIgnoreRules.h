#pragma once

#include <QList>
#include <QString>

// The patterns of one .gitignore file, read as git reads them (gitignore(5)): blank lines and
// "#" comments match nothing, "!" brings back what an earlier pattern left out, a trailing "/"
// matches folders only, a "/" at the start or inside anchors the pattern to the file's folder
// (else it matches a name at any depth below), "*", "?" and "[…]" never match a "/", and "**"
// between slashes spans folders. The last pattern of a file that matches decides, and a deeper
// file decides before the ones above it. Upper and lower case differ, as in git on Linux.
// The folder's own repository settings (info/exclude, core.excludesFile) are not read: a folder
// the app watches is often no repository, and its .gitignore files are what it says of itself.
class GitIgnoreRules {
 public:
  enum class Match { none, ignored, kept };

  struct Pattern {
    QString glob;  // without its "!", its anchoring "/" and its trailing "/"
    bool negated = false;
    bool foldersOnly = false;
    bool anchored = false;  // matched against the path below the folder, else against the name
    bool operator==(const Pattern&) const = default;
  };

  // The .gitignore of `folder` (an absolute path without a trailing "/").
  struct Level {
    QString folder;
    QList<Pattern> patterns;
    bool operator==(const Level&) const = default;
  };

  static Level parse(const QString& folder, const QByteArray& text);
  // The .gitignore file in `folder`, when it is a regular file (a link is not followed); a level
  // without patterns when there is none.
  static Level read(const QString& folder);

  // What the level's last matching pattern says of `path` (absolute, below the level's folder).
  static Match match(const Level& level, const QString& path, bool isDirectory);
  // Whether `levels` (outermost first, each the .gitignore of a folder above `path`) leave
  // `path` out. The folders between the root and `path` are taken as kept: a walk never goes
  // into a folder that is left out, so nothing below one is ever asked about, as in git, where
  // a file cannot be brought back from inside a folder that is left out.
  static bool ignores(const QList<Level>& levels, const QString& path, bool isDirectory);
};
