#pragma once

#include "features/expense/FormField.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

class QJsonObject;

using BillFormRow = QList<FormField>;

// The reimbursement form the expense service builds: the basic fields (the only ones that are
// shown, edited and validated, and the only ones conditions and dependencies refer to), the
// expense-detail rows (sent back as received) and one row per invoice. Plain data, used on the
// main thread.
struct BillForm {
  QString billLabel = QStringLiteral("基本信息");
  QList<FormField> billFields;
  QString detailLabel = QStringLiteral("费用明细");
  QList<BillFormRow> detailRows;
  QString invoiceLabel = QStringLiteral("发票信息");
  QList<BillFormRow> invoiceRows;

  // Reads the service's "sections" object; never fails.
  static BillForm parse(const QJsonObject& sections);

  // Key to current value over the bill fields; the first field of a key counts.
  QMap<QString, QString> billValues() const;
  // The current value of the first bill field with `key`, empty when none has it.
  QString billValue(const QString& key) const;
  bool isFieldShown(const FormField& field) const;
  bool isFieldRequired(const FormField& field) const;
  // The label of the first required, shown bill field whose value is blank.
  std::optional<QString> firstMissingRequiredLabel() const;
  // Each parent key the field depends on, with that bill field's current value.
  QMap<QString, QString> dependsParams(const FormField& field) const;

  // Sets the first bill field with `key`; a missing display text clears the old one.
  void setFieldValue(const QString& key, const QString& value,
                     const std::optional<QString>& valueLabel);
  // Applies {"key": {"value": any, "valueLabel": text}} entries to bill fields; the keys changed.
  QSet<QString> applyPatch(const QJsonObject& patch);
  // Empties, transitively, the bill fields that depend on a changed key, except protected ones.
  void clearDependents(QSet<QString> changed, const QSet<QString>& protectedKeys);

  // The "sections" object for the confirmation, in the service's shape.
  QJsonObject sectionsPayload() const;

  bool operator==(const BillForm&) const = default;

 private:
  FormField* firstBillField(const QString& key);
};
