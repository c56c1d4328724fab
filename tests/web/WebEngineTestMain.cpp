// The web engine tests' main: a temporary HOME, the fake service's TLS listener, and the web
// engine told to resolve *.velto.test to it and to trust its test certificate.
#include "support/FakeService.h"
#include "support/WebEngineRoute.h"
#include "web/WebEngineStartup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <unistd.h>

FakeService* webTestService = nullptr;

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velto-webtest-XXXXXX"));
  if (!home.isValid()) return 2;
  const QByteArray root = home.path().toUtf8();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/.config");
  qputenv("XDG_DATA_HOME", root + "/.local/share");
  qputenv("XDG_CACHE_HOME", root + "/.cache");
  qputenv("XDG_RUNTIME_DIR", root + "/runtime");
  QDir(home.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Chromium refuses its sandbox as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  testing::InitGoogleMock(&argc, argv);
  WebEngineStartup::prepare();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));

  FakeService service;
  if (!service.start()) return 3;
  if (!routeWebEngineToFakeService(service)) return 4;
  webTestService = &service;
  const int result = RUN_ALL_TESTS();
  webTestService = nullptr;
  return result;
}
