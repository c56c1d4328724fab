#include "chat/engine/MessageIdSource.h"

#include <QUuid>

QString randomMessageId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
