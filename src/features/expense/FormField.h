#pragma once

#include "features/expense/FieldCondition.h"
#include "features/expense/FieldOptions.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One field of the reimbursement form, with the object the service sent kept whole so that
// every key it holds goes back on submission.
struct FormField {
  QJsonObject raw;
  QString key;
  QString label;
  QString widget = QStringLiteral("text");
  bool editable = true;
  bool required = false;
  bool visible = true;
  QString value;
  std::optional<QString> valueLabel;
  std::optional<FieldOptions> options;
  std::optional<FieldCondition> visibleWhen;

  static FormField parse(const QJsonObject& object);
  // The object written back: `raw` with the current value and display text.
  QJsonObject payload() const;
  // Whether the field names parent fields it depends on.
  bool hasDependencies() const { return options && !options->dependsOn.isEmpty(); }

  bool operator==(const FormField&) const = default;
};
