#include "chat/engine/BrowserBridge.h"

void NullBrowserBridge::perform(const QString&, const QJsonObject&, const QString&,
                                Completion completion) {
  completion(Error{Error::Kind::notConnected, {}, {}});
}
