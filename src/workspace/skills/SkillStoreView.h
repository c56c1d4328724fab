#pragma once

#include "workspace/skills/SkillCatalog.h"
#include "workspace/skills/SkillViewsContext.h"

#include <QList>
#include <QWidget>

#include <functional>

class FolderEvents;
class KitButton;
class KitChip;
class QButtonGroup;
class QVBoxLayout;
class ThemeManager;

// The skill centre: the title row, four segments ("内置能力", "已安装", "技能商店", "自建技能")
// and the chosen segment's content. It owns the list of loaded skills, reloads it when it shows,
// when the tenant changes and when a segment asks, and hands each segment its part of it. A
// segment's content is made anew each time it is chosen. While it shows it watches the skills
// folder, so a skill made there meanwhile (by hand, by the creator's agent) is listed at once.
class SkillStoreView : public QWidget {
  Q_OBJECT

 public:
  enum Segment { builtin = 0, installed = 1, catalog = 2, custom = 3 };
  // What the loaded skills are read from; the machine's own report in the app.
  using LoadedSkillsSource = std::function<QList<LoadedSkillInfo>()>;

  SkillStoreView(const SkillViewsContext& context, ThemeManager& theme, QWidget* parent = nullptr);

  int selectedTab() const { return selectedTab_; }
  void selectTab(int segment);
  const QList<LoadedSkillInfo>& loadedSkills() const { return loadedSkills_; }
  // The segment content shown now.
  QWidget* content() const { return content_; }
  KitButton* refreshButton() const { return refresh_; }

  // Replaces the loaded skills with the machine's report and hands the segment its part.
  void reloadLoadedSkills();
  // Asks first; a removal that failed is shown. The list is reloaded either way.
  void uninstallSkill(const QString& name);
  void refreshCatalog();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeContent();
  void passSkills();
  void watchFolder();
  void readFolder();

  SkillViewsContext context_;
  ThemeManager& theme_;
  int selectedTab_ = builtin;
  QList<LoadedSkillInfo> loadedSkills_;
  QButtonGroup* segments_ = nullptr;
  KitButton* refresh_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  FolderEvents* folderEvents_ = nullptr;
};
