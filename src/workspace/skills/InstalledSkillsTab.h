#pragma once

#include "workspace/skills/LoadedSkillsTab.h"

#include <functional>

// The segment "已安装": skills installed from the catalogue as YAML skill folders, each with
// "卸载" in its detail, which hands the skill's name to `onUninstall` (the centre asks first).
class InstalledSkillsTab : public LoadedSkillsTab {
  Q_OBJECT

 public:
  InstalledSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills,
                     std::function<void(const QString& name)> onUninstall,
                     QWidget* parent = nullptr);
};
