#pragma once

#include "workspace/skills/SkillViewsContext.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class AppState;
class QDialog;
class QLabel;
class ThemeManager;

// The "技能状态" window's panel: whether the service's AI engine is reachable (the app state's
// remote service status), the client's own skills from a fixed table, and the buttons that
// open the skill centre and the custom skill form as sheets of the window.
class SkillStatusView : public QWidget {
  Q_OBJECT

 public:
  // One skill the client itself brings.
  struct ClientSkill {
    const char* capability;
    const char* icon;
    const char* name;
    const char* description;
  };
  static const std::array<ClientSkill, 6>& clientSkills();

  SkillStatusView(AppState& state, const SkillViewsContext& context, ThemeManager& theme,
                  QWidget* parent = nullptr);

  bool isConnected() const;
  QString engineText() const;
  QString badgeText() const;

  // The skill centre as a sheet of the window, at least 720 × 480.
  QDialog* showSkillStore();
  // The custom skill form as a sheet of the window.
  QDialog* showCustomEditor();
  QDialog* skillStoreSheet() const { return storeSheet_; }

 private:
  void updateEngine();

  AppState& state_;
  SkillViewsContext context_;
  ThemeManager& theme_;
  QLabel* engineLine_ = nullptr;
  QWidget* cloud_ = nullptr;
  QWidget* badge_ = nullptr;
  QPointer<QDialog> storeSheet_;
};
