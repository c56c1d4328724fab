#include "support/ClientRig.h"

#include "platform/DeploymentSettings.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>

bool ClientRig::startRig() {
  if (!fake.start() || !folder.isValid()) return false;
  settings = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("settings.ini")));
  diagnostics = std::make_unique<DiagnosticContextService>(*settings);
  config = std::make_unique<ConfigManager>(keychain, *settings, *diagnostics,
                                           DeploymentSettings::pointingAt(fake.baseURL()));
  return true;
}

bool ClientRig::startSignedIn() {
  if (!startRig()) return false;
  makeClient();
  client->setCachedToken(QStringLiteral("tok-1"));
  config->setUserUnionId(QStringLiteral("union-1"));
  config->setTenantCode(QStringLiteral("tenant-1"));
  return true;
}

void ClientRig::makeClient(ServerlessAPIClient::RandomSource random,
                           ServerlessAPIClient::DelayScheduler scheduler) {
  client = std::make_unique<ServerlessAPIClient>(*config, keychain, *settings, *diagnostics, clock,
                                                 std::move(random), std::move(scheduler));
}

void ClientRig::expectCommonHeaders(const RecordedRequest& request, const QString& token,
                                    const QString& tenant) const {
  const auto expectHeader = [&request](const QByteArray& name, const QString& value) {
    if (value.isEmpty())
      EXPECT_FALSE(request.hasHeader(name)) << name.constData();
    else
      EXPECT_EQ(request.header(name), value.toUtf8()) << name.constData();
  };
  expectHeader("Authorization", token.isEmpty() ? QString() : QStringLiteral("Bearer ") + token);
  expectHeader("X-Device-Token", token);
  expectHeader("X-Device-ID", config->deviceId().value_or(QString()));
  expectHeader("User-Tenant-Code", tenant);
  EXPECT_TRUE(isRequestId(request.header("X-Request-Id")))
      << request.header("X-Request-Id").constData();
  EXPECT_EQ(request.header("X-Client-Platform"), "mac");
  EXPECT_TRUE(request.hasHeader("X-Client-Param-Controls"));
  EXPECT_TRUE(request.hasHeader("X-Client-Design-Caps"));
}

bool ClientRig::isRequestId(const QByteArray& value) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  return uuid.match(QString::fromLatin1(value)).hasMatch();
}
