#include "features/expense/FieldCondition.h"

#include "core/JsonRead.h"
#include "features/expense/FormValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

bool sameFormText(const QString& a, const QString& b) {
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

FieldCondition FieldCondition::parse(const QJsonObject& object) {
  FieldCondition condition;
  condition.field = JsonRead::stringOr(object, QStringLiteral("field"));
  condition.op = JsonRead::stringOr(object, QStringLiteral("op"), QStringLiteral("eq"));
  const QJsonValue compared = object.value(QStringLiteral("value"));
  if (compared.isArray()) {
    for (const QJsonValue& element : compared.toArray())
      condition.values.append(formValueString(element));
    condition.value = condition.values.value(0);
  } else {
    condition.value = formValueString(compared);
    condition.values = QStringList{condition.value};
  }
  return condition;
}

bool FieldCondition::evaluate(const QString& current) const {
  const auto among = [&] {
    return std::any_of(values.begin(), values.end(),
                       [&](const QString& one) { return sameFormText(current, one); });
  };
  if (op == QLatin1String("eq")) return sameFormText(current, value);
  if (op == QLatin1String("ne")) return !sameFormText(current, value);
  if (op == QLatin1String("in")) return among();
  if (op == QLatin1String("notIn")) return !among();
  if (op == QLatin1String("empty")) return current.isEmpty();
  if (op == QLatin1String("notEmpty")) return !current.isEmpty();
  return true;
}
