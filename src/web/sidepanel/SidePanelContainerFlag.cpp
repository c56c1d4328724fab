#include "web/sidepanel/SidePanelContainerFlag.h"

#include <QVariant>

bool sidePanelContainerFlagFrom(const QVariant& stored) {
  switch (stored.typeId()) {
    case QMetaType::Bool:
      return stored.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
      // 0 and 1 read as flags; any other number is no flag, which counts as true.
      return stored.toDouble() != 0;
    }
    case QMetaType::QString: {
      // The settings file keeps no types: a stored boolean comes back as its spelling.
      const QString text = stored.toString();
      return !(text == QLatin1String("false") || text == QLatin1String("0"));
    }
    default:
      return true;
  }
}
