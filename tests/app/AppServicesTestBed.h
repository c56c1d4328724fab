#pragma once

#include "app/AppServices.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "state/AppState.h"
#include "support/FakeService.h"
#include "ui/FakeSystemAppearance.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

// The app's services as the program makes them, in the test's HOME, against the fake service,
// with the credentials in memory and the theme the launch makes before the wiring, on a desktop
// of the test's own (`desktop`: no portal of the machine decides the theme or the window buttons).
// `credentials` holds what the store starts with, `credentialStore` makes another store.
class AppServicesTestBed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }
  // A window the case left open goes while the services are still here: a question left
  // unanswered with no window to ask over has a window of its own, which answers into these
  // services when it closes and, drawn in a later case, made that case's theme by default.
  void TearDown() override {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  AppServices& makeServices() {
    std::unique_ptr<CredentialStore> store =
        credentialStore ? credentialStore() : std::make_unique<MemoryCredentialStore>();
    for (auto it = credentials.cbegin(); it != credentials.cend(); ++it)
      store->write(it.key(), it.value());
    services = std::make_unique<AppServices>(DeploymentSettings::pointingAt(fake.baseURL()),
                                             std::move(store), &desktop);
    services->makeThemeManager();
    return *services;
  }

  // The services wired as the program wires them.
  AppServices& wiredServices() {
    AppServices& app = makeServices();
    Wiring::wireAll(app);
    return app;
  }

  // The wired app signed in with `sessionId` shown, as the office editors' tests want it. The
  // web engine refuses its sandbox as root; the editors need the engine.
  AppServices& signedInWithSession(const QString& sessionId = QStringLiteral("s1")) {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AppServices& app = wiredServices();
    app.state().setIsAuthenticated(true);
    EngineDriver::shown(app.chatEngine()).setCurrentSessionId(sessionId);
    return app;
  }

  QMap<QString, QString> credentials;
  // Makes the store in place of the one in memory, when set.
  std::function<std::unique_ptr<CredentialStore>()> credentialStore;
  FakeService fake;
  FakeSystemAppearance desktop;
  std::unique_ptr<AppServices> services;
};
