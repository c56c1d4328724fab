#pragma once

#include "workspace/skills/SkillViewsContext.h"
#include "workspace/skills/SkillsFolder.h"

#include <QList>
#include "ui/KitSheet.h"

#include <functional>
#include <optional>

class KitButton;
class KitChip;
class KitTextField;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

// The window-modal sheet in which the user writes a new skill by hand: id, name, description,
// a command (with an optional run.sh) or an HTTP request, and its parameters. Saving creates
// the skill's folder in ~/.velto/skills with skill.yaml (and run.sh, 0755), never over an
// existing entry, rescans the installed skills and confirms. `onDone` runs once the sheet
// closes, by its cancel button or the confirmation; the sheet then deletes itself.
class CustomSkillForm : public KitSheet {
  Q_OBJECT

 public:
  // One parameter row as the user left it.
  struct ParameterRow {
    KitTextField* name = nullptr;
    QComboBox* type = nullptr;
    QCheckBox* required = nullptr;
    KitTextField* description = nullptr;
    KitButton* remove = nullptr;
    QWidget* block = nullptr;
  };

  CustomSkillForm(const SkillViewsContext& context, std::function<void()> onDone,
                  QWidget* parent = nullptr);

  KitTextField* idField() const { return idField_; }
  KitTextField* nameField() const { return nameField_; }
  QPlainTextEdit* descriptionEditor() const { return description_; }
  KitTextField* commandField() const { return commandField_; }
  QPlainTextEdit* scriptEditor() const { return script_; }
  KitTextField* urlField() const { return urlField_; }
  // "command" or "http"; "POST", "GET" or "PUT".
  void setExecutionMode(SkillsFolder::SkillDefinition::Mode mode);
  void setHttpMethod(const QString& method);
  ParameterRow addParameter();
  void removeParameter(QWidget* block);
  const QList<ParameterRow>& parameters() const { return parameters_; }

  KitButton* saveButton() const { return saveButton_; }
  KitButton* cancelButton() const { return cancelButton_; }
  // The error section's text; empty while it is hidden.
  QString saveError() const;
  // The folder the last successful save wrote.
  std::optional<QString> savedId() const { return savedId_; }

  void save();
  // The definition the form holds now, for the id `id`.
  SkillsFolder::SkillDefinition definition(const QString& id) const;

 protected:
  void done(int result) override;

 private:
  void updateSaveEnabled();
  void showError(const QString& text);
  std::optional<QString> writeSkill(const QString& id, const QString& folder) const;

  SkillViewsContext context_;
  std::function<void()> onDone_;
  SkillsFolder::SkillDefinition::Mode mode_ = SkillsFolder::SkillDefinition::Mode::command;
  QString method_ = QStringLiteral("POST");
  std::optional<QString> savedId_;

  KitTextField* idField_ = nullptr;
  KitTextField* nameField_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  KitChip* commandChip_ = nullptr;
  KitChip* httpChip_ = nullptr;
  QWidget* commandSection_ = nullptr;
  QWidget* httpSection_ = nullptr;
  KitTextField* commandField_ = nullptr;
  QPlainTextEdit* script_ = nullptr;
  KitTextField* urlField_ = nullptr;
  QList<KitChip*> methodChips_;
  QVBoxLayout* parameterLayout_ = nullptr;
  QList<ParameterRow> parameters_;
  QLabel* error_ = nullptr;
  KitButton* saveButton_ = nullptr;
  KitButton* cancelButton_ = nullptr;
};
