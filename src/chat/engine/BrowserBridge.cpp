#include "chat/engine/BrowserBridge.h"

void BrowserBridge::perform(const QString&, const QJsonObject&, const QString&,
                            Completion completion) {
  completion(Error{Error::Kind::notConnected, {}, {}});
}
