#pragma once

#include "app/AppServices.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "support/FakeService.h"

#include <gtest/gtest.h>

#include <memory>

// The app's services as the program makes them, in the test's HOME, against the fake service,
// with the credentials in memory and the theme the launch makes before the wiring.
// `credentials` holds what the store starts with.
class AppServicesTestBed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }

  AppServices& makeServices() {
    auto store = std::make_unique<MemoryCredentialStore>();
    for (auto it = credentials.cbegin(); it != credentials.cend(); ++it)
      store->write(it.key(), it.value());
    services = std::make_unique<AppServices>(DeploymentSettings::pointingAt(fake.baseURL()),
                                             std::move(store));
    services->makeThemeManager();
    return *services;
  }

  QMap<QString, QString> credentials;
  FakeService fake;
  std::unique_ptr<AppServices> services;
};
