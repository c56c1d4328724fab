#include "state/JsonDouble.h"

#include <QJsonValue>

double jsonDouble(const QJsonValue& value) {
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) {
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0;
  }
  return 0;
}
