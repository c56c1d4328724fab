#include "features/expense/BillForm.h"

#include "core/JsonRead.h"
#include "features/expense/FormValue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kBillFields = QStringLiteral("billFields");
const QString kDetailFields = QStringLiteral("detailFields");
const QString kInvoiceFields = QStringLiteral("invoiceFields");
const QString kLabel = QStringLiteral("label");
const QString kFields = QStringLiteral("fields");

struct Section {
  QString label;
  QJsonArray fields;
};

Section readSection(const QJsonObject& sections, const QString& key, const QString& fallback) {
  const QJsonObject section = JsonRead::object(sections, key).value_or(QJsonObject());
  return {JsonRead::stringOr(section, kLabel, fallback),
          JsonRead::array(section, kFields).value_or(QJsonArray())};
}

// Rows whose elements are all objects; any other element drops its whole row.
QList<BillFormRow> readRows(const QJsonArray& rows) {
  QList<BillFormRow> read;
  for (const QJsonValue& row : rows) {
    if (!row.isArray()) continue;
    const std::optional<QList<QJsonObject>> objects = JsonRead::objectList(row);
    if (!objects) continue;
    BillFormRow fields;
    fields.reserve(objects->size());
    for (const QJsonObject& object : *objects) fields.append(FormField::parse(object));
    read.append(fields);
  }
  return read;
}

QJsonObject writeRows(const QString& label, const QList<BillFormRow>& rows) {
  QJsonArray written;
  for (const BillFormRow& row : rows) {
    QJsonArray fields;
    for (const FormField& field : row) fields.append(field.payload());
    written.append(fields);
  }
  return QJsonObject{{kLabel, label}, {kFields, written}};
}

// Blank after cutting spaces and tabs; a line break counts as content.
bool isBlankValue(const QString& value) {
  return trimmedFormBlanks(value).isEmpty();
}

}  // namespace

BillForm BillForm::parse(const QJsonObject& sections) {
  BillForm form;
  const Section bill = readSection(sections, kBillFields, form.billLabel);
  form.billLabel = bill.label;
  for (const QJsonValue& element : bill.fields)
    if (element.isObject()) form.billFields.append(FormField::parse(element.toObject()));
  const Section detail = readSection(sections, kDetailFields, form.detailLabel);
  form.detailLabel = detail.label;
  form.detailRows = readRows(detail.fields);
  const Section invoice = readSection(sections, kInvoiceFields, form.invoiceLabel);
  form.invoiceLabel = invoice.label;
  form.invoiceRows = readRows(invoice.fields);
  return form;
}

QMap<QString, QString> BillForm::billValues() const {
  QMap<QString, QString> values;
  for (const FormField& field : billFields)
    if (!values.contains(field.key)) values.insert(field.key, field.value);
  return values;
}

QString BillForm::billValue(const QString& key) const {
  for (const FormField& field : billFields)
    if (field.key == key) return field.value;
  return QString();
}

bool BillForm::isFieldShown(const FormField& field) const {
  return field.visible && (!field.visibleWhen ||
                           field.visibleWhen->evaluate(billValue(field.visibleWhen->field)));
}

bool BillForm::isFieldRequired(const FormField& field) const {
  return field.required && isFieldShown(field);
}

std::optional<QString> BillForm::firstMissingRequiredLabel() const {
  for (const FormField& field : billFields)
    if (isFieldRequired(field) && isBlankValue(field.value)) return field.label;
  return std::nullopt;
}

QMap<QString, QString> BillForm::dependsParams(const FormField& field) const {
  QMap<QString, QString> params;
  if (!field.hasDependencies()) return params;
  for (const QString& key : field.options->dependsOn) params.insert(key, billValue(key));
  return params;
}

FormField* BillForm::firstBillField(const QString& key) {
  for (FormField& field : billFields)
    if (field.key == key) return &field;
  return nullptr;
}

void BillForm::setFieldValue(const QString& key, const QString& value,
                             const std::optional<QString>& valueLabel) {
  if (FormField* field = firstBillField(key)) {
    field->value = value;
    field->valueLabel = valueLabel;
  }
}

QSet<QString> BillForm::applyPatch(const QJsonObject& patch) {
  QSet<QString> changed;
  for (auto entry = patch.begin(); entry != patch.end(); ++entry) {
    if (!entry.value().isObject()) continue;
    FormField* field = firstBillField(entry.key());
    if (!field) continue;
    const QJsonObject update = entry.value().toObject();
    field->value = formValueString(update.value(QStringLiteral("value")));
    if (const auto label = JsonRead::string(update, QStringLiteral("valueLabel")))
      field->valueLabel = label;
    changed.insert(entry.key());
  }
  return changed;
}

void BillForm::clearDependents(QSet<QString> changed, const QSet<QString>& protectedKeys) {
  // Who depends on which key, read once, so that a pass visits only the changed keys' dependants.
  QHash<QString, QList<qsizetype>> dependants;
  for (qsizetype index = 0; index < billFields.size(); ++index) {
    const FormField& field = billFields.at(index);
    if (!field.hasDependencies() || protectedKeys.contains(field.key)) continue;
    for (const QString& parent : field.options->dependsOn) dependants[parent].append(index);
  }
  // Each pass empties at least one field that held something, so the cascade ends.
  while (!changed.isEmpty()) {
    QList<qsizetype> reached;
    for (const QString& key : std::as_const(changed)) reached += dependants.value(key);
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    QSet<QString> next;
    for (const qsizetype index : std::as_const(reached)) {
      FormField& field = billFields[index];
      const bool holdsSomething =
          !field.value.isEmpty() || (field.valueLabel && !field.valueLabel->isEmpty());
      if (!holdsSomething) continue;
      field.value.clear();
      field.valueLabel.reset();
      next.insert(field.key);
    }
    changed = std::move(next);
  }
}

QJsonObject BillForm::sectionsPayload() const {
  QJsonArray bill;
  for (const FormField& field : billFields) bill.append(field.payload());
  return QJsonObject{{kBillFields, QJsonObject{{kLabel, billLabel}, {kFields, bill}}},
                     {kDetailFields, writeRows(detailLabel, detailRows)},
                     {kInvoiceFields, writeRows(invoiceLabel, invoiceRows)}};
}
