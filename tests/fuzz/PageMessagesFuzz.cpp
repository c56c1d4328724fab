// A web page's message to the app: the body of a `veltoNative` message as the embedded sites'
// host decodes it, and the same body under each handler name of the side panel's bridge. A
// body is JSON as the page's channel delivers it, or else the text itself.
#include "FuzzSupport.h"

#include "web/BridgeMessage.h"
#include "web/sidepanel/SidePanelBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  QList<QJsonValue> bodies{QJsonValue(QString::fromUtf8(bytes))};
  if (error.error == QJsonParseError::NoError)
    bodies.append(document.isObject() ? QJsonValue(document.object())
                                      : QJsonValue(document.array()));
  static const QStringList handlers{QStringLiteral("veltoPanel"), QStringLiteral("veltoLive"),
                                    QStringLiteral("veltoH5Close"), QStringLiteral("veltoNative")};
  for (const QJsonValue& body : bodies) {
    decodeBridgeMessage(body);
    for (const QString& handler : handlers)
      SidePanelBridge::parseRequest(handler, body, QStringLiteral("tab-1"));
  }
  return 0;
}
