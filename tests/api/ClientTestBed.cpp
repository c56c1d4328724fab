#include "ClientTestBed.h"

void ClientTestBed::SetUp() {
  ASSERT_TRUE(startRig());
  // Each test starts signed out, whatever the shared HOME holds.
  config->setDeviceId(std::nullopt);
  config->setUserUnionId(std::nullopt);
  config->setTenantCode(std::nullopt);
  makeClient([this] { return randomValue; },
             [this](std::chrono::milliseconds delay, std::function<void()> step) {
               scheduled.append({delay, std::move(step)});
             });
}

void ClientTestBed::signIn(const QString& token, const QString& unionId, const QString& tenant) {
  keychain.save(token, KeychainManager::deviceTokenKey);
  config->setDeviceId(QStringLiteral("device-1"));
  config->setUserUnionId(unionId);
  config->setTenantCode(tenant);
  client->setCachedToken(token);
}

void ClientTestBed::post(const QString& action, const QJsonObject& body) {
  client->postAction(action, body, [this, action](const std::optional<QJsonObject>& data) {
    results.append({action, data});
  });
}
