#pragma once

#include <QString>

#include <optional>

// The folder scope under which one local action of the agent runs: the folder it may touch,
// or no folder at all with the reason and code of the refusal. The local action dispatcher
// refuses every file and command action of an unresolved binding with its reason.
struct NativeFolderBinding {
  enum class Kind { folder, unresolved };
  // Why no folder could be settled; `scopeErrorValue` is what a refused reply carries.
  enum class ScopeError {
    noSessionID,
    sessionUnknown,
    taskNoFolder,
    folderPathUrlEncoded,
    sessionNoFolder,
  };

  Kind kind = Kind::unresolved;
  QString path;    // the folder as stored (it may begin with "~"); for `folder`
  QString reason;  // the refusal text for the agent; for `unresolved`
  ScopeError code = ScopeError::noSessionID;

  static NativeFolderBinding folder(const QString& path);
  static NativeFolderBinding unresolved(ScopeError code, const QString& reason);
  // The binding of a stored folder path: refused when it is the root or a system top folder
  // (SystemFolders), or when the path looks percent-encoded, does not exist itself and only its
  // decoded form is an existing folder; the folder unchanged else.
  static NativeFolderBinding fromFolderPath(const QString& path);
  // The refusal of `path` (`expanded` with "~" replaced) as a system folder; none for others.
  static std::optional<NativeFolderBinding> systemFolderRefusal(const QString& path,
                                                                const QString& expanded);

  static QString scopeErrorValue(ScopeError code);

  friend bool operator==(const NativeFolderBinding&, const NativeFolderBinding&) = default;
};
