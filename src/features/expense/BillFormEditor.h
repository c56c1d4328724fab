#pragma once

#include "api/Outcome.h"
#include "features/expense/BillForm.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <optional>

class AutoExpenseService;

// The bill form sheet's own copy of the form and what an edit does to it: the value stored,
// the error band cleared, then the server's autofill or the dependants emptied. An autofill
// reply belongs to its edit: one overtaken by a later edit of the same field is dropped.
class BillFormEditor : public QObject {
  Q_OBJECT

 public:
  BillFormEditor(AutoExpenseService& service, BillForm form, QObject* parent = nullptr);

  const BillForm& form() const { return form_; }
  // The value of the first "costAmount" bill field as a number; none when it does not parse.
  std::optional<double> totalAmount() const;
  void handleEdit(const QString& key, const QString& value,
                  const std::optional<QString>& valueLabel);
  // Submits the form as it stands, not passing the approval by itself.
  void submit();

  // A whole text that reads as a floating-point number with a point (exponent allowed);
  // blanks around it, an empty text or any other text do not.
  static std::optional<double> parseAmount(const QString& text);

 Q_SIGNALS:
  void formChanged();

 private:
  void applyAutofillResult(const Outcome<QJsonObject>& result, const QString& editedKey);

  AutoExpenseService& service_;
  BillForm form_;
  // Edits per field key; an autofill reply applies only while its edit is the field's last.
  QHash<QString, quint64> edits_;
};
