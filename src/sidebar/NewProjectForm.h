#pragma once

#include "chat/sessions/ProjectContainer.h"

#include <QString>

#include <optional>

// The rules of the new-project sheet, apart from its widgets: the folder a project is bound
// to, whether that folder is taken or refused, whether "创建项目" may run and the footer hint.
struct NewProjectForm {
  enum class Source { existing, newFolder };

  Source source = Source::existing;
  QString name;
  QString pickedFolder;
  QString parentDir;
  bool creating = false;

  // Spaces and tabs off both ends (line breaks stay).
  static QString trimBlanks(const QString& text);
  // A leading "~" expanded to `home`, trailing "/" removed (but "/" stays); nothing else.
  static QString normalizedPath(const QString& path, const QString& home);
  // Folders never bound to a project: the root, the system's top folders (SystemFolders) and
  // the home folder itself, which would give the agent the whole disk, other programs' sockets
  // or every file of the user.
  static bool isRefusedFolder(const QString& path, const QString& home);
  // What the user is told when a dropped folder is refused.
  static QString refusedDropText() {
    return QStringLiteral("不能把根目录或主目录本身作为项目文件夹，请拖入一个具体的子文件夹");
  }
  // The path shown: the home folder's prefix as "~".
  static QString displayPath(const QString& path, const QString& home);

  QString trimmedName() const { return trimBlanks(name); }
  // The picked folder, or parentDir joined with the trimmed name; empty when incomplete.
  QString targetFolder() const;
  // The name of the listed project already bound to the target folder.
  std::optional<QString> existingProjectName(const ProjectContainers& projects,
                                             const QString& home) const;
  // In newFolder mode: the target exists as a folder and holds a visible entry.
  bool targetFolderNotEmpty() const;
  bool targetRefused(const QString& home) const;
  bool canCreate(const ProjectContainers& projects, const QString& home) const;
  std::optional<QString> footerHint(const ProjectContainers& projects, const QString& home) const;

  // Switching the source: "新项目" fills an empty name in newFolder mode.
  void switchSource(Source to);
  // A folder picked in existing mode: an empty name or "新项目" takes the folder's name.
  void pickFolder(const QString& path);
};
