#pragma once

#include "support/FakeService.h"

#include <QByteArray>
#include <QString>

// Starts the fake service's TLS listener and tells the web engine to resolve *.velto.test to it
// and to trust its test certificate; pages keep port 443 in their addresses. Call before the
// first web view. False when the listener could not start.
inline bool routeWebEngineToFakeService(FakeService& service) {
  const int port = service.startTls();
  if (port <= 0) return false;
  // After the switches the app's start-up set (WebEngineStartup::prepare).
  const QString earlier = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
  const QString route =
      QStringLiteral("--host-resolver-rules=\"MAP *.velto.test 127.0.0.1:%1\" "
                     "--ignore-certificate-errors-spki-list=%2 --disable-gpu "
                     "--disable-features=HttpsUpgrades")
          .arg(port)
          .arg(FakeService::tlsCertificateSpki());
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          (earlier.isEmpty() ? route : earlier + QLatin1Char(' ') + route).toUtf8());
  return true;
}
