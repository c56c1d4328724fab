#include "workspace/skills/SkillCentreLists.h"

namespace SkillCentreLists {

namespace {

template <typename Keep>
QList<LoadedSkillInfo> kept(const QList<LoadedSkillInfo>& loaded, Keep keep) {
  QList<LoadedSkillInfo> result;
  for (const LoadedSkillInfo& skill : loaded)
    if (keep(skill)) result.append(skill);
  return result;
}

bool isUser(const LoadedSkillInfo& skill) { return skill.source == QLatin1String("user"); }

}  // namespace

QList<LoadedSkillInfo> builtinSkills(const QList<LoadedSkillInfo>& loaded) {
  return kept(loaded, [](const LoadedSkillInfo& skill) {
    return skill.source == QLatin1String("go_builtin");
  });
}

QList<LoadedSkillInfo> installedSkills(const QList<LoadedSkillInfo>& loaded,
                                       const QSet<QString>& installedIds) {
  return kept(loaded, [&](const LoadedSkillInfo& skill) {
    return isUser(skill) && installedIds.contains(skill.name);
  });
}

QList<LoadedSkillInfo> customSkills(const QList<LoadedSkillInfo>& loaded,
                                    const QSet<QString>& installedIds) {
  return kept(loaded, [&](const LoadedSkillInfo& skill) {
    return isUser(skill) && !installedIds.contains(skill.name);
  });
}

}  // namespace SkillCentreLists
