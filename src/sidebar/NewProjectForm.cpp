#include "sidebar/NewProjectForm.h"

#include "core/SystemFolders.h"
#include "core/TrimSpacesAndTabs.h"

#include <QDir>
#include <QFileInfo>

QString NewProjectForm::trimBlanks(const QString& text) {
  return trimmedSpacesAndTabs(text);
}

QString NewProjectForm::normalizedPath(const QString& path, const QString& home) {
  if (path.isEmpty()) return path;
  QString result = path;
  if (result.startsWith(QLatin1Char('~'))) result = home + result.mid(1);
  while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
  return result;
}

bool NewProjectForm::isRefusedFolder(const QString& path, const QString& home) {
  const QString normal = normalizedPath(path, home);
  if (normal.isEmpty()) return false;
  const QString canonical = QFileInfo(normal).canonicalFilePath();
  const QString canonicalHome = QFileInfo(home).canonicalFilePath();
  for (const QString& candidate : {normal, canonical}) {
    if (candidate.isEmpty()) continue;
    if (SystemFolders::isSystemFolder(candidate, home)) return true;
    if (QDir::cleanPath(candidate) == QDir::cleanPath(normalizedPath(home, home))) return true;
    if (!canonicalHome.isEmpty() && QDir::cleanPath(candidate) == canonicalHome) return true;
  }
  return false;
}

QString NewProjectForm::displayPath(const QString& path, const QString& home) {
  if (!home.isEmpty() && path.startsWith(home)) return QLatin1Char('~') + path.mid(home.size());
  return path;
}

QString NewProjectForm::targetFolder() const {
  if (source == Source::existing) return pickedFolder;
  const QString trimmed = trimmedName();
  if (trimmed.isEmpty() || parentDir.isEmpty()) return {};
  return QDir(parentDir).filePath(trimmed);
}

std::optional<QString> NewProjectForm::existingProjectName(const ProjectContainers& projects,
                                                           const QString& home) const {
  const QString target = normalizedPath(targetFolder(), home);
  if (target.isEmpty()) return std::nullopt;
  for (const ProjectContainer& project : projects)
    if (normalizedPath(project.folderPath.value_or(QString()), home) == target) return project.name;
  return std::nullopt;
}

bool NewProjectForm::targetFolderNotEmpty() const {
  if (source != Source::newFolder) return false;
  const QString target = targetFolder();
  if (target.isEmpty()) return false;
  const QFileInfo info(target);
  if (!info.exists() || !info.isDir()) return false;
  // Hidden entries are not listed without QDir::Hidden.
  return !QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty();
}

bool NewProjectForm::targetRefused(const QString& home) const {
  return isRefusedFolder(targetFolder(), home);
}

bool NewProjectForm::canCreate(const ProjectContainers& projects, const QString& home) const {
  return !creating && !trimmedName().isEmpty() && !targetFolder().isEmpty() &&
         !existingProjectName(projects, home) && !targetRefused(home);
}

std::optional<QString> NewProjectForm::footerHint(const ProjectContainers& projects,
                                                  const QString& home) const {
  if (creating) return std::nullopt;
  if (existingProjectName(projects, home) || targetRefused(home)) return std::nullopt;
  if (!targetFolder().isEmpty()) {
    if (trimmedName().isEmpty()) return QStringLiteral("还差项目名");
    return std::nullopt;
  }
  return source == Source::existing ? QStringLiteral("先选一个文件夹")
                                    : QStringLiteral("先给项目起个名");
}

void NewProjectForm::switchSource(Source to) {
  source = to;
  if (to == Source::newFolder && trimmedName().isEmpty()) name = QStringLiteral("新项目");
}

void NewProjectForm::pickFolder(const QString& path) {
  pickedFolder = path;
  if (trimmedName().isEmpty() || name == QStringLiteral("新项目"))
    name = QFileInfo(QDir::cleanPath(path)).fileName();
}
