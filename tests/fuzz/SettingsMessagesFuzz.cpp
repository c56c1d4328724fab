// The settings page's messages to the app, as its bridge session reads them: each body (the
// input holds several, split at NUL bytes, so the replay window and page sessions are reached)
// parsed into a type and payload, validated in order against one session, its list arguments
// read, and the page's address checked against the settings site.
#include "FuzzSupport.h"

#include "settings/web/SettingsBridgeSession.h"

#include <QUrl>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SettingsBridgeSession session;
  const QUrl site(QStringLiteral("https://settings.velto.test/app/"));
  for (const QByteArray& text : fuzz::bytes(data, size).split('\0')) {
    // The page posts its message as one string of JSON text.
    const auto message = SettingsBridgeSession::parseMessage(QJsonValue(QString::fromUtf8(text)));
    if (!message) {
      SettingsBridgeSession::isAllowedPageURL(QUrl(QString::fromUtf8(text)), site);
      continue;
    }
    const auto& [type, payload] = *message;
    session.validateRequest(type, payload);
    for (const QString& key : payload.keys()) {
      SettingsBridgeSession::stringList(payload.value(key), 64);
      SettingsBridgeSession::isActionAllowed(key, type);
    }
  }
  return 0;
}
