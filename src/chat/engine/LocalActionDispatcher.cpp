#include "chat/engine/LocalActionDispatcher.h"

#include <QJsonDocument>

QByteArray NullLocalActionDispatcher::dispatchAction(const QString& action, const QJsonObject&,
                                                     const NativeFolderBinding&) {
  return QJsonDocument(
             QJsonObject{{QStringLiteral("ok"), false},
                         {QStringLiteral("error"), QStringLiteral("unknown action: ") + action}})
      .toJson(QJsonDocument::Compact);
}
