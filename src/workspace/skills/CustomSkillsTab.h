#pragma once

#include "workspace/skills/SkillCatalog.h"
#include "workspace/skills/SkillViewsContext.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class ExistingSkillEditor;
class KitButton;
class MasterDetailLayout;
class QListWidget;
class QStackedWidget;
class SkillChatCreator;

// The skill centre's "自建技能" segment: the user's own skills in a list, a button that opens
// the chat creator in the detail column, and the editor of the chosen skill. It reads no folder
// itself: the centre hands it the list and reloads it when asked (`onRefresh`). A creator run
// that ended cleanly ends with the skill it made opened in the editor; when the reloaded list
// holds no new skill, the creator stays open with an error row saying so.
class CustomSkillsTab : public QWidget {
  Q_OBJECT

 public:
  CustomSkillsTab(const SkillViewsContext& context, QList<LoadedSkillInfo> customSkills,
                  std::function<void()> onRefresh, QWidget* parent = nullptr);

  // The reloaded list; the selection and an open creator stay.
  void setCustomSkills(const QList<LoadedSkillInfo>& customSkills);
  const QList<LoadedSkillInfo>& customSkills() const { return customSkills_; }

  // The "新建技能" button: clears the selection and opens the creator.
  void startNewSkill();
  void selectSkill(const QString& name);
  const std::optional<LoadedSkillInfo>& selectedSkill() const { return selected_; }
  bool isCreatingNew() const { return creatingNew_; }

  KitButton* newSkillButton() const { return newButton_; }
  QListWidget* skillList() const { return list_; }
  // Whether the master column shows the empty-list message rather than the list.
  bool showsEmptyMessage() const;
  // The detail column's views; null while another is shown.
  SkillChatCreator* creator() const;
  ExistingSkillEditor* editor() const;
  MasterDetailLayout* layout() const { return frame_; }

 private:
  QWidget* makeMaster();
  QWidget* makePlaceholder() const;
  void fillList();
  void updateMaster();
  void updateDetail();
  void select(const std::optional<LoadedSkillInfo>& skill);
  void clearListSelection();
  void creationEnded();
  void openCreatedSkill();

  SkillViewsContext context_;
  QList<LoadedSkillInfo> customSkills_;
  std::function<void()> onRefresh_;
  std::optional<LoadedSkillInfo> selected_;
  bool creatingNew_ = false;
  bool filling_ = false;
  // The names listed before the creator's run, once it ended, until the reloaded list arrives.
  std::optional<QSet<QString>> awaitingCreated_;
  // The skills listed when the creator opened: the list follows the folder while the agent
  // writes, so what is new is told from these.
  QSet<QString> listedWhenCreatorOpened_;

  MasterDetailLayout* frame_ = nullptr;
  KitButton* newButton_ = nullptr;
  QStackedWidget* masterContent_ = nullptr;
  QListWidget* list_ = nullptr;
};
