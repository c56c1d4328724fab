#pragma once

#include <QString>

// One file of a project folder that changed since a snapshot. The id only tells rows apart in
// the views; two changes of the same file and kind are equal.
struct ProjectFileChange {
  enum class Kind { added, modified, deleted };

  QString id;
  QString relPath;
  Kind kind = Kind::modified;

  friend bool operator==(const ProjectFileChange& a, const ProjectFileChange& b) {
    return a.relPath == b.relPath && a.kind == b.kind;
  }
};
