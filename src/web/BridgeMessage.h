#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

class QJsonValue;

// A page's message on the `veltoNative` bridge, decoded: payload values flattened to text.
struct BridgeRequest {
  QString id;
  QString type;
  QMap<QString, QString> payload;

  QString value(const QString& key, const QString& fallback = {}) const {
    return payload.value(key, fallback);
  }
};

// The body must be a string of JSON text holding {"v": 1, "type": non-empty, "id"?, "payload"?};
// strings stay, booleans become "true"/"false", numbers their decimal text, other values drop.
std::optional<BridgeRequest> decodeBridgeMessage(const QJsonValue& body);

// JSON text with sorted keys and slashes not escaped.
QString bridgePayloadJSON(const QJsonObject& object);
// One JSON string literal of `text`.
QString jsonStringLiteral(const QString& text);

// The script that hands {"id","payload","type","v":1} as one JSON string to the page's
// `window.__VELTO_WEB__.receive`; evaluates to true only when the receiver took it.
QString pushToPageScript(const QString& id, const QString& type, const QJsonObject& payload);

// A text map as a JSON object.
QJsonObject textPayload(const QMap<QString, QString>& values);
