#include "ui/CentreLoadState.h"

#include <QString>
#include <QVariant>
#include <QWidget>

void reportCentreLoadState(QWidget& centre, CentreLoadState state) {
  static const char* const texts[] = {"loading", "loaded", "empty", "failed"};
  centre.setProperty("centreLoadState", QString::fromLatin1(texts[int(state)]));
}
