#pragma once

#include "sidebar/FolderPreview.h"
#include "sidebar/NewProjectForm.h"
#include "ui/KitSheet.h"

#include <functional>
#include <optional>

class ContainerService;
class KitButton;
class KitTextField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class ThemeManager;

// The modal sheet in which the user makes a project bound to a folder: an existing folder
// (with a quick look at what it holds) or a new one named after the project inside a parent
// folder; a name, an optional goal and optional notes. "创建项目" makes the new folder when
// needed, writes the notes file, logs it and hands name and folder to `onCreate`; registering
// the project is the owner's.
class NewProjectSheet : public KitSheet {
  Q_OBJECT

 public:
  using CreateCallback = std::function<void(const QString& name, const QString& folder)>;
  // Asks the user for a folder (`forParent`: where a new folder goes, starting at `start`);
  // none when cancelled.
  using FolderChooser = std::function<std::optional<QString>(bool forParent, const QString& start)>;

  NewProjectSheet(ContainerService& containers, ThemeManager& theme, CreateCallback onCreate,
                  QWidget* parent = nullptr);

  // In place of the platform's folder dialog (tests).
  void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
  // The home folder the paths are shown against and refused by (default: the user's).
  void setHomeFolder(const QString& home);

  const NewProjectForm& form() const { return form_; }
  NewProjectForm& form() { return form_; }
  const std::optional<FolderPreview>& preview() const { return preview_; }
  bool isPreviewing() const { return previewing_; }

  void setSource(NewProjectForm::Source source);
  void chooseFolder();
  void chooseParentDir();
  void loadPreview(const QString& path);
  void create();

  // What the sheet shows now (tests and screenshots read them).
  QString footerHintText() const;
  QString previewText() const;
  QString noticeText() const;
  bool createEnabled() const;
  QLineEdit* nameField() const { return nameField_; }
  QPlainTextEdit* goalField() const { return goalField_; }
  QPlainTextEdit* notesField() const { return notesField_; }

 Q_SIGNALS:
  // A scan's result was applied (or dropped as outdated).
  void previewSettled();

 private:
  void refresh();
  QString home() const;

  ContainerService& containers_;
  ThemeManager& theme_;
  CreateCallback onCreate_;
  FolderChooser chooser_;
  QString home_;
  NewProjectForm form_;
  std::optional<FolderPreview> preview_;
  bool previewing_ = false;
  int previewSeq_ = 0;
  QString createError_;
  bool showInstructions_ = false;

  KitButton* existingTab_;
  KitButton* newFolderTab_;
  KitButton* chooseButton_;
  QWidget* pickedRow_;
  QLabel* pickedPath_;
  KitButton* repickButton_;
  QLabel* previewLabel_;
  QLabel* samplesLabel_;
  QWidget* parentRow_;
  QLabel* parentPath_;
  KitButton* parentButton_;
  QLabel* willCreate_;
  QLabel* notice_;
  KitTextField* nameBox_;
  QLineEdit* nameField_;
  QPlainTextEdit* goalField_;
  KitButton* notesToggle_;
  QPlainTextEdit* notesField_;
  QLabel* notesHint_;
  QLabel* footerHint_;
  KitButton* cancelButton_;
  KitButton* createButton_;
};
