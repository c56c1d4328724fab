#pragma once

#include "workspace/skills/SkillCatalog.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class MasterDetailLayout;
class QListWidget;
class ThemeManager;

// A segment of the skill centre over a list of loaded skills: the empty state while the list is
// empty, else a list beside the chosen skill's detail. The choice is a copy of the record; it
// survives new lists until the segment is made anew.
class LoadedSkillsTab : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    std::function<QWidget*()> empty;
    std::function<QWidget*(const LoadedSkillInfo&)> row;
    std::function<QWidget*(const LoadedSkillInfo&)> detail;
  };

  LoadedSkillsTab(ThemeManager& theme, QList<LoadedSkillInfo> skills, Parts parts,
                  QWidget* parent = nullptr);

  void setSkills(QList<LoadedSkillInfo> skills);
  const QList<LoadedSkillInfo>& skills() const { return skills_; }
  const std::optional<LoadedSkillInfo>& selectedSkill() const { return selected_; }
  // Chooses the listed skill of that name, as a click on its row does.
  void select(const QString& name);

  // None while the empty state shows.
  QListWidget* list() const { return list_; }
  QWidget* detail() const;
  QWidget* emptyState() const { return empty_; }

 private:
  void rebuild();
  void choose(int row);

  ThemeManager& theme_;
  QList<LoadedSkillInfo> skills_;
  Parts parts_;
  std::optional<LoadedSkillInfo> selected_;
  QWidget* empty_ = nullptr;
  MasterDetailLayout* layout_ = nullptr;
  QListWidget* list_ = nullptr;
};
