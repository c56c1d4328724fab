#pragma once

#include <QString>

#include <array>
#include <optional>

// The agent's built-in capabilities as the skill centre labels them: the skill's name, its
// label and its symbol. A built-in skill of another name has no entry.
struct BuiltinSkillInfo {
  const char* name;
  const char* label;
  const char* symbol;

  static const std::array<BuiltinSkillInfo, 12>& all();
  static std::optional<BuiltinSkillInfo> find(const QString& name);
};
