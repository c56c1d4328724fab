#pragma once

#include <QWidget>

class AppState;
class ComposerModel;
class QAbstractButton;
class QLabel;
class ThemeManager;
struct ForcedSkill;

// The chip above the input for a skill forced onto the next turn that needs no parameters:
// "指定技能", the skill's name and a cancel button that clears the forced skill.
class ForcedSkillBanner : public QWidget {
  Q_OBJECT

 public:
  ForcedSkillBanner(AppState& state, ComposerModel& composer, ThemeManager& theme,
                    QWidget* parent = nullptr);

  // A skill with parameters, a source image or image slots gets the parameter form instead.
  static bool needsForm(const ForcedSkill& skill);

  QLabel* nameLabel() const { return name_; }
  QAbstractButton* cancelButton() const { return cancel_; }

 private:
  void refresh();
  void restyle();

  AppState& state_;
  ComposerModel& composer_;
  ThemeManager& theme_;
  QWidget* chip_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* lead_ = nullptr;
  QLabel* name_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
};
