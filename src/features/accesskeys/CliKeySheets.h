#pragma once

#include "features/accesskeys/CliKeyRecords.h"

#include "ui/KitSheet.h"

class CliKeyService;
class CliScopePicker;
class KitButton;
class KitTextField;
class QLabel;
class QVBoxLayout;
class ThemeManager;

// The window-modal sheets of the access-keys tab that change keys. Each closes itself only when
// the service reports success; on a failure it stays open with the user's input and shows the
// service's error text.

// Names a new key and chooses its scopes; shows what the chosen scopes let a tool do.
class CliKeyCreateSheet : public KitSheet {
  Q_OBJECT

 public:
  // The label starts as the suggestion for Claude Code on `computerName`, the scopes as the
  // catalogue's defaults.
  CliKeyCreateSheet(CliKeyService& service, ThemeManager& theme, const QString& computerName,
                    QWidget* parent = nullptr);

  KitTextField* labelField() const { return label_; }
  CliScopePicker* picker() const { return picker_; }
  KitButton* createButton() const { return create_; }
  // The consequence texts of the selected scopes, in catalogue order.
  QStringList selectedConsequences() const;
  void create();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();

  CliKeyService& service_;
  ThemeManager& theme_;
  KitTextField* label_;
  CliScopePicker* picker_;
  QWidget* consequences_ = nullptr;
  QVBoxLayout* consequenceSlot_;
  QLabel* error_;
  KitButton* create_;
};

// Changes a key's scopes; asks before any scope is added, since the key is already handed out.
class CliKeyScopeEditSheet : public KitSheet {
  Q_OBJECT

 public:
  CliKeyScopeEditSheet(const CliAccessKey& key, CliKeyService& service, ThemeManager& theme,
                       QWidget* parent = nullptr);

  CliScopePicker* picker() const { return picker_; }
  KitButton* saveButton() const { return save_; }
  // The key's scopes with the read scope of each grid row whose write scope it has.
  CliScopeSet oldScopes() const;
  QList<CliKeyScope> addedScopes() const;
  QString widenMessage() const;
  void save();
  void confirmWiden();

 private:
  void refresh();

  CliAccessKey key_;
  CliKeyService& service_;
  ThemeManager& theme_;
  CliScopePicker* picker_;
  QWidget* consequences_ = nullptr;
  QVBoxLayout* consequenceSlot_;
  QLabel* error_;
  KitButton* save_;
};

// Changes a key's label; the key text and its scopes stay.
class CliKeyRenameSheet : public KitSheet {
  Q_OBJECT

 public:
  CliKeyRenameSheet(const CliAccessKey& key, CliKeyService& service, ThemeManager& theme,
                    QWidget* parent = nullptr);

  KitTextField* labelField() const { return label_; }
  KitButton* saveButton() const { return save_; }
  bool isChanged() const;
  bool canSave() const;
  void submit();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  CliAccessKey key_;
  CliKeyService& service_;
  KitTextField* label_;
  QLabel* validation_;
  QLabel* error_;
  KitButton* save_;
};
