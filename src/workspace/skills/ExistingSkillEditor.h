#pragma once

#include "workspace/skills/SkillCatalog.h"
#include "workspace/skills/SkillViewsContext.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class KitButton;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

// The editor of an installed skill's folder: its text files (yaml, py, sh, js, ts, rb, txt, md)
// as tabs, skill.yaml first, one shown as plain text, saved back atomically, and the whole skill
// deleted after a confirmation. A tab switch saves only text the user changed, and the
// placeholder of a file that could not be read is never written.
class ExistingSkillEditor : public QWidget {
  Q_OBJECT

 public:
  ExistingSkillEditor(const SkillViewsContext& context, LoadedSkillInfo skill,
                      std::function<void()> onSave, std::function<void()> onDelete,
                      QWidget* parent = nullptr);

  // The editable files of `folder` in display order: "skill.yaml" first, the others by code
  // point; just "skill.yaml" when none (or the folder cannot be listed).
  static QStringList editableFiles(const QString& folder);
  // What the editor shows for a file it cannot read.
  static QString placeholderFor(const QString& fileName);
  // The tab symbol of a file, by its extension.
  static QString fileIcon(const QString& fileName);

  const LoadedSkillInfo& skill() const { return skill_; }
  // Shows another skill: its files are listed afresh and unsaved text is dropped.
  void setSkill(const LoadedSkillInfo& skill);

  QStringList files() const { return files_; }
  QString selectedFile() const { return selectedFile_; }
  QString fileContent() const;
  void setFileContent(const QString& text);
  // The tab action: saves the shown file when its text changed, then shows `fileName`.
  void selectFile(const QString& fileName);
  // The save button: writes the shown file (never the unread placeholder).
  void saveFile();
  // Asks before removing the skill's folder.
  void confirmDelete();

  QList<QWidget*> fileTabs() const { return tabs_; }
  KitButton* saveButton() const { return saveButton_; }
  KitButton* deleteButton() const { return deleteButton_; }
  QPlainTextEdit* editor() const { return editor_; }

 private:
  void loadFiles();
  void loadFile(const QString& fileName);
  bool write(bool announce);
  void rebuildFileBar();
  void deleteSkill();
  QString folder() const;

  SkillViewsContext context_;
  LoadedSkillInfo skill_;
  std::function<void()> onSave_;
  std::function<void()> onDelete_;
  QStringList files_;
  QString selectedFile_ = QStringLiteral("skill.yaml");
  // The text as loaded, to tell an edit from a file merely looked at.
  QString loadedContent_;
  bool unreadable_ = false;

  QLabel* nameLabel_ = nullptr;
  QStackedWidget* fileBar_ = nullptr;
  QLabel* singleFileName_ = nullptr;
  QScrollArea* tabStrip_ = nullptr;
  QList<QWidget*> tabs_;
  QPlainTextEdit* editor_ = nullptr;
  KitButton* saveButton_ = nullptr;
  KitButton* deleteButton_ = nullptr;
};
