#pragma once

#include "workspace/skills/SkillCatalog.h"

#include <QList>
#include <QSet>
#include <QString>

// The skill centre's three segments over its one list of loaded skills. Each keeps the order of
// that list; names and sources compare exactly.
namespace SkillCentreLists {

// Source "go_builtin": the agent's own capabilities.
QList<LoadedSkillInfo> builtinSkills(const QList<LoadedSkillInfo>& loaded);
// Source "user" and a folder of that name installed from the catalogue.
QList<LoadedSkillInfo> installedSkills(const QList<LoadedSkillInfo>& loaded,
                                       const QSet<QString>& installedIds);
// Source "user" without such a folder: the user's own skills.
QList<LoadedSkillInfo> customSkills(const QList<LoadedSkillInfo>& loaded,
                                    const QSet<QString>& installedIds);

}  // namespace SkillCentreLists
