#include "workspace/skills/InstalledSkillsTab.h"

#include "ui/KitButton.h"
#include "workspace/skills/SkillCentreParts.h"

namespace {

QWidget* installedDetail(ThemeManager& theme, const LoadedSkillInfo& skill,
                         const std::function<void(const QString&)>& onUninstall) {
  auto* uninstall = new KitButton(QStringLiteral("卸载"), KitButton::Kind::destructive);
  uninstall->setObjectName(QStringLiteral("uninstallButton"));
  QObject::connect(uninstall, &KitButton::clicked, uninstall, [onUninstall, name = skill.name] {
    if (onUninstall) onUninstall(name);
  });
  return SkillCentreParts::loadedSkillDetail(theme, QStringLiteral("puzzlepiece"), skill.name,
                                           QStringLiteral("用户安装 · YAML 技能"),
                                           skill.description, uninstall);
}

}  // namespace

InstalledSkillsTab::InstalledSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills,
                                       std::function<void(const QString& name)> onUninstall,
                                       QWidget* parent)
    : LoadedSkillsTab(
          theme, std::move(skills),
          Parts{.empty =
                    [&theme = theme] {
                      return SkillCentreParts::placeholder(
                          theme, QStringLiteral("tray"), 40,
                          QStringLiteral("尚未安装任何 YAML 技能"),
                          QStringLiteral("前往「技能商店」安装"));
                    },
                .row =
                    [&theme = theme](const LoadedSkillInfo& skill) {
                      return SkillCentreParts::loadedSkillRow(theme, QStringLiteral("puzzlepiece"),
                                                            skill.name, skill.description);
                    },
                .detail =
                    [&theme = theme, onUninstall](const LoadedSkillInfo& skill) {
                      return installedDetail(theme, skill, onUninstall);
                    }},
          parent) {
  setObjectName(QStringLiteral("InstalledSkillsTab"));
}
