#pragma once

// A configuration of a test's own, on one API base for every address, whose owner stamps the
// page requests take; the test voids them as a tenant switch or a sign-out does
// (`config.advanceOwner()`).
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"

#include <QTemporaryDir>

struct OwnerConfig {
  explicit OwnerConfig(const QString& apiBase = QStringLiteral("https://api.velto.test"))
      : config{keychain, settings, diagnostics, DeploymentSettings::pointingAt(apiBase)} {}

  QTemporaryDir folder;
  MemoryCredentialStore credentials;
  KeychainManager keychain{credentials};
  SettingsStore settings{folder.filePath(QStringLiteral("settings.ini"))};
  DiagnosticContextService diagnostics{settings};
  ConfigManager config;
};
