#pragma once

#include <QString>

// What this machine knows of the folder of a chat session that a tool call names: the session
// is known with its folder, known without one, or not known at all.
struct SessionFolderAnswer {
  enum class Kind { knownWithFolder, knownWithoutFolder, unrecognised };

  Kind kind = Kind::unrecognised;
  QString folder;  // for `knownWithFolder`, never empty

  static SessionFolderAnswer withFolder(const QString& folder) {
    return {Kind::knownWithFolder, folder};
  }
  static SessionFolderAnswer withoutFolder() { return {Kind::knownWithoutFolder, {}}; }
  static SessionFolderAnswer unrecognised() { return {Kind::unrecognised, {}}; }

  friend bool operator==(const SessionFolderAnswer&, const SessionFolderAnswer&) = default;
};
