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
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The common headers of another endpoint (the rig's client) on a base URL the test may move,
// to make it unusable or point it elsewhere.
class MovableEndpoint : public ServiceEndpoint {
 public:
  explicit MovableEndpoint(const ServiceEndpoint& client) : client_(client) {}
  QString apiBaseURL() const override { return base.isNull() ? client_.apiBaseURL() : base; }
  void applyCommonHeaders(QNetworkRequest& request) const override {
    client_.applyCommonHeaders(request);
  }
  QString base;  // null: the client's

 private:
  const ServiceEndpoint& client_;
};

// A service client of its own against the fake service: credentials in memory, settings and
// the diagnostic context on a temporary file, a configuration pointing at the fake and a clock
// that the test moves; and the check of the common headers that the client's requests carry.
class ClientRig {
 public:
  // Starts the fake service and makes the settings store, the diagnostic context and the
  // configuration; false when the fake or the temporary folder failed.
  [[nodiscard]] bool startRig();
  // The client on the rig's configuration, keychain and clock, in place of `client`.
  void makeClient(ServerlessAPIClient::RandomSource random = {},
                  ServerlessAPIClient::DelayScheduler scheduler = {});

  // The rig and its client signed in as user "union-1" of tenant "tenant-1" with token
  // "tok-1"; false as startRig.
  [[nodiscard]] bool startSignedIn();

  // Checks that `request` carries the client's common headers for `token` and `tenant` (an
  // empty one is not sent) and the configured device id, with a fresh request id.
  void expectCommonHeaders(const RecordedRequest& request, const QString& token,
                           const QString& tenant) const;
  // Whether `value` is a request id as the client makes them: an upper-case UUID.
  static bool isRequestId(const QByteArray& value);

  FakeService fake;
  ManualClock clock;
  MemoryCredentialStore credentials;
  KeychainManager keychain{credentials};
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/folder-XXXXXX")};
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<DiagnosticContextService> diagnostics;
  std::unique_ptr<ConfigManager> config;
  std::unique_ptr<ServerlessAPIClient> client;
};
