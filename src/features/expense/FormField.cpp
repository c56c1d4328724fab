#include "features/expense/FormField.h"

#include "core/JsonRead.h"
#include "features/expense/FormValue.h"

namespace {

// A flag is a JSON boolean or the number 1 or 0; anything else counts as missing.
std::optional<bool> formFlag(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == 1) return true;
    if (number == 0) return false;
  }
  return std::nullopt;
}

}  // namespace

FormField FormField::parse(const QJsonObject& object) {
  FormField field;
  field.raw = object;
  field.key = JsonRead::stringOr(object, QStringLiteral("key"));
  field.label = JsonRead::stringOr(object, QStringLiteral("label"));
  field.widget = JsonRead::stringOr(object, QStringLiteral("widget"), QStringLiteral("text"));
  field.editable = formFlag(object, QStringLiteral("editable")).value_or(true);
  field.required = formFlag(object, QStringLiteral("required")).value_or(false);
  field.visible = formFlag(object, QStringLiteral("visible")).value_or(true);
  field.value = formValueString(object.value(QStringLiteral("value")));
  field.valueLabel = JsonRead::string(object, QStringLiteral("valueLabel"));
  if (const auto options = JsonRead::object(object, QStringLiteral("options")))
    field.options = FieldOptions::parse(*options);
  if (const auto condition = JsonRead::object(object, QStringLiteral("visibleWhen")))
    field.visibleWhen = FieldCondition::parse(*condition);
  return field;
}

QJsonObject FormField::payload() const {
  QJsonObject object = raw;
  const QString labelKey = QStringLiteral("valueLabel");
  object.insert(QStringLiteral("value"), value);
  if (valueLabel)
    object.insert(labelKey, *valueLabel);
  else if (object.value(labelKey).isString())
    // The app emptied or replaced the value: the service's old display text no longer names it.
    object.insert(labelKey, QString());
  return object;
}
