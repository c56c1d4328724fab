#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

// When a bill field is shown: the controlling field's key, the operator and the values it
// compares with (all as texts).
struct FieldCondition {
  QString field;
  QString op = QStringLiteral("eq");
  QString value;
  QStringList values;

  static FieldCondition parse(const QJsonObject& object);
  // Whether the condition holds for the controlling field's current text; an operator this
  // form does not know always holds.
  bool evaluate(const QString& current) const;

  bool operator==(const FieldCondition&) const = default;
};

// Text equality that counts canonically equivalent texts as equal.
bool sameFormText(const QString& a, const QString& b);
