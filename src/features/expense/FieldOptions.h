#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

// One choice of a select field.
struct FieldOption {
  QString value;
  QString label;

  bool operator==(const FieldOption&) const = default;
};

// The choices and dependencies of a field: fixed items, or a remote list named `source`
// (type "remote"), the bill fields it depends on, the source asked for a patch after an edit,
// and whether the remote list takes a keyword.
struct FieldOptions {
  QString type = QStringLiteral("static");
  QList<FieldOption> items;
  std::optional<QString> source;
  QStringList dependsOn;
  std::optional<QString> autofillFetch;
  bool searchable = false;

  static FieldOptions parse(const QJsonObject& object);
  // A choice read from one item object: its value text, and its label or the value text.
  static FieldOption parseOption(const QJsonObject& item);
  bool isRemote() const { return type == QLatin1String("remote"); }

  bool operator==(const FieldOptions&) const = default;
};
