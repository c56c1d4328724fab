#pragma once

#include "features/expense/FieldEdit.h"
#include "features/expense/FormField.h"

#include <QMap>
#include <QWidget>

class AutoExpenseService;
class QLabel;

// One field of the bill form: its caption with the required mark, above the widget the field
// asks for: a read-only value, a text field, a menu over fixed choices or a remote picker.
class FormFieldRow : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { readOnly, text, staticSelect, remoteSelect };

  FormFieldRow(AutoExpenseService& service, const FormField& field, bool required,
               const QMap<QString, QString>& dependsParams, FieldEdit onEdit,
               QWidget* parent = nullptr);

  static Kind kindFor(const FormField& field);
  Kind kind() const { return kind_; }
  // The host's newer view of the field; a text field keeps what the user typed.
  void refresh(const FormField& field, bool required, const QMap<QString, QString>& dependsParams);
  QWidget* input() const { return input_; }
  bool showsRequiredMark() const;
  // The read-only value's text.
  QString readOnlyText() const;

 private:
  void applyColours();

  Kind kind_;
  QLabel* caption_;
  QLabel* mark_;
  QLabel* readOnly_ = nullptr;
  QWidget* input_ = nullptr;
};
