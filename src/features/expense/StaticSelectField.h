#pragma once

#include "features/expense/FieldEdit.h"
#include "features/expense/FormField.h"

#include <QWidget>

class KitMenu;
class SelectTriggerLabel;

// A select field over fixed choices: the trigger opens a menu of the items, the field's value
// checked; an empty list offers one inert entry saying none is configured.
class StaticSelectField : public QWidget {
  Q_OBJECT

 public:
  StaticSelectField(const FormField& field, FieldEdit onPick, QWidget* parent = nullptr);

  void setField(const FormField& field);
  SelectTriggerLabel* trigger() const { return trigger_; }
  // The menu of the current items (made for each opening).
  KitMenu* makeMenu();
  void openMenu();

 private:
  FormField field_;
  FieldEdit onPick_;
  SelectTriggerLabel* trigger_;
};

// The display text of a select or read-only field: its display text, else its value, else
// `fallback`.
QString fieldDisplayText(const FormField& field, const QString& fallback);
