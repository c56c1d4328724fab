#pragma once

#include "features/expense/FieldEdit.h"
#include "features/expense/FormField.h"

#include <QWidget>

class KitTextField;
class QPlainTextEdit;

// A free-text field: one line, or for the "text" widget a box that grows to four lines. It
// takes the field's value once, when it is made, without reporting it: only the user's own
// changes reach the host, each with no display text.
class EditableTextField : public QWidget {
  Q_OBJECT

 public:
  EditableTextField(const FormField& field, FieldEdit onEdit, QWidget* parent = nullptr);

  QString text() const;
  // The user's typing (for tests and the keyboard alike): sets the text and reports it.
  void setTextAsTyped(const QString& text);
  bool isMultiLine() const { return box_ != nullptr; }
  QPlainTextEdit* box() const { return box_; }
  KitTextField* line() const { return line_; }

 private:
  void fitBox();

  FieldEdit onEdit_;
  KitTextField* line_ = nullptr;
  QPlainTextEdit* box_ = nullptr;
};
