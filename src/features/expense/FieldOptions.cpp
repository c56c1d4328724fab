#include "features/expense/FieldOptions.h"

#include "core/JsonRead.h"
#include "features/expense/FormValue.h"

#include <QJsonObject>

FieldOption FieldOptions::parseOption(const QJsonObject& item) {
  const QString value = formValueString(item.value(QStringLiteral("value")));
  return FieldOption{value, JsonRead::stringOr(item, QStringLiteral("label"), value)};
}

FieldOptions FieldOptions::parse(const QJsonObject& object) {
  FieldOptions options;
  options.type = JsonRead::stringOr(object, QStringLiteral("type"), QStringLiteral("static"));
  if (const auto items = JsonRead::objectList(object.value(QStringLiteral("items"))))
    for (const QJsonObject& item : *items) options.items.append(parseOption(item));
  options.source = JsonRead::string(object, QStringLiteral("source"));
  options.dependsOn =
      JsonRead::stringList(object, QStringLiteral("dependsOn")).value_or(QStringList());
  if (const auto autofill = JsonRead::object(object, QStringLiteral("autofill")))
    options.autofillFetch = JsonRead::string(*autofill, QStringLiteral("fetch"));
  options.searchable = JsonRead::boolean(object, QStringLiteral("searchable")).value_or(false);
  return options;
}
