#pragma once

#include "workspace/skills/LoadedSkillsTab.h"

// The segment "内置能力": the agent's built-in capabilities, labelled from the built-in table
// (their own name and a puzzle piece when the table has no entry), "加载中..." while none are
// known.
class BuiltinSkillsTab : public LoadedSkillsTab {
  Q_OBJECT

 public:
  BuiltinSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills, QWidget* parent = nullptr);

  // The label and symbol a built-in skill is shown with.
  static QString labelOf(const LoadedSkillInfo& skill);
  static QString symbolOf(const LoadedSkillInfo& skill);
  // The text before the first line feed.
  static QString firstLine(const QString& description);

  static QWidget* makeRow(ThemeManager& theme, const LoadedSkillInfo& skill);
  static QWidget* makeDetail(ThemeManager& theme, const LoadedSkillInfo& skill);
};
