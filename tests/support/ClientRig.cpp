#include "support/ClientRig.h"

#include "platform/DeploymentSettings.h"
#include "platform/Paths.h"

#include <QFile>

#include <utility>

namespace velto::test {

bool ClientRig::startRig() {
  if (!fake.start() || !folder.isValid()) return false;
  settings = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("settings.ini")));
  diagnostics = std::make_unique<DiagnosticContextService>(*settings);
  config = std::make_unique<ConfigManager>(keychain, *settings, *diagnostics,
                                           DeploymentSettings::pointingAt(fake.baseUrl()));
  return true;
}

void ClientRig::makeClient(ServerlessAPIClient::RandomSource random,
                           ServerlessAPIClient::DelayScheduler scheduler) {
  client = std::make_unique<ServerlessAPIClient>(*config, keychain, *settings, *diagnostics, clock,
                                                 std::move(random), std::move(scheduler));
}

QList<QByteArray> viewerLogLines() {
  QFile file(Paths::logDirectory() + QStringLiteral("/viewer.log"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> lines = file.readAll().split('\n');
  lines.removeAll(QByteArray());
  return lines;
}

}  // namespace velto::test
