#include "features/expense/BillFormEditor.h"

#include "core/Guarded.h"
#include "features/expense/AutoExpenseService.h"

#include <algorithm>
#include <cmath>

BillFormEditor::BillFormEditor(AutoExpenseService& service, BillForm form, QObject* parent)
    : QObject(parent), service_(service), form_(std::move(form)) {}

std::optional<double> BillFormEditor::parseAmount(const QString& text) {
  if (text.isEmpty() || text.trimmed().size() != text.size()) return std::nullopt;
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> BillFormEditor::totalAmount() const {
  for (const FormField& field : form_.billFields)
    if (field.key == QLatin1String("costAmount")) return parseAmount(field.value);
  return std::nullopt;
}

void BillFormEditor::handleEdit(const QString& key, const QString& value,
                                const std::optional<QString>& valueLabel) {
  form_.setFieldValue(key, value, valueLabel);
  service_.setErrorMessage(std::nullopt);
  const quint64 edit = ++edits_[key];
  const auto field = std::find_if(form_.billFields.cbegin(), form_.billFields.cend(),
                                  [&](const FormField& one) { return one.key == key; });
  if (field == form_.billFields.cend()) {
    Q_EMIT formChanged();
    return;
  }
  if (field->options && field->options->autofillFetch) {
    service_.fetchOptions(
        *field->options->autofillFetch, {{key, value}},
        guarded(
            this,
            [key, edit](const BillFormEditor& editor) { return editor.edits_.value(key) == edit; },
            [this, key](const Outcome<QJsonObject>& result) { applyAutofillResult(result, key); }));
  } else {
    form_.clearDependents({key}, {});
  }
  Q_EMIT formChanged();
}

void BillFormEditor::applyAutofillResult(const Outcome<QJsonObject>& result,
                                         const QString& editedKey) {
  const QJsonValue patch = result.isOk() ? result.value().value(QStringLiteral("patch"))
                                         : QJsonValue();
  if (patch.isObject()) {
    const QSet<QString> patched = form_.applyPatch(patch.toObject());
    QSet<QString> changed = patched;
    changed.insert(editedKey);
    form_.clearDependents(changed, patched);
  } else {
    form_.clearDependents({editedKey}, {});
  }
  Q_EMIT formChanged();
}

void BillFormEditor::submit() {
  service_.confirmBill(form_, false);
}
