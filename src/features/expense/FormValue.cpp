#include "features/expense/FormValue.h"

#include <QJsonValue>
#include <QLocale>
#include <QVariant>

#include <cmath>

QString formValueString(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
      const QVariant held = value.toVariant();
      if (held.typeId() == QMetaType::LongLong) return QString::number(held.toLongLong());
      const double number = value.toDouble();
      // 2^63 is exact as a double; every whole number below it converts without loss.
      if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 0x1p63)
        return QString::number(static_cast<qint64>(number));
      return QLocale::c().toString(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
      return QString();
  }
}

QString trimmedFormBlanks(const QString& text) {
  const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.sliced(start, end - start);
}
