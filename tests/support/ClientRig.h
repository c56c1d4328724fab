#pragma once

#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/Clock.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace velto::test {

// A service client of its own against the fake service: credentials in memory, settings and
// the diagnostic context on a temporary file, a configuration pointing at the fake and a clock
// that the test moves.
class ClientRig {
 public:
  // Starts the fake service and makes the settings store, the diagnostic context and the
  // configuration; false when the fake or the temporary folder failed.
  [[nodiscard]] bool startRig();
  // The client on the rig's configuration, keychain and clock, in place of `client`.
  void makeClient(ServerlessAPIClient::RandomSource random = {},
                  ServerlessAPIClient::DelayScheduler scheduler = {});

  FakeService fake;
  ManualClock clock;
  MemoryCredentialStore credentials;
  KeychainManager keychain{credentials};
  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<DiagnosticContextService> diagnostics;
  std::unique_ptr<ConfigManager> config;
  std::unique_ptr<ServerlessAPIClient> client;
};

// The lines of the viewer log, as they stand now.
QList<QByteArray> viewerLogLines();

}  // namespace velto::test
