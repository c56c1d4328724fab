#pragma once

#include <QString>

class QJsonValue;

// The text a form field or choice holds for any JSON value the expense service sends: strings
// as they are, true and false as 1 and 0, whole numbers in plain digits, other numbers in the
// shortest form that reads back as the same double, and nothing for null, arrays and objects.
QString formValueString(const QJsonValue& value);

// `text` without the blanks at its ends: Unicode space separators and the tab; line breaks stay.
QString trimmedFormBlanks(const QString& text);
