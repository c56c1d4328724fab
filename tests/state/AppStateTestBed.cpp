#include "AppStateTestBed.h"

#include "core/AppLogger.h"
#include "support/TestEnvironment.h"

#include <algorithm>

void AppStateTestBed::SetUp() {
  ASSERT_TRUE(startRig());
  config->clearIdentity();
  config->setTenantCode(std::nullopt);
  config->setTenantName(std::nullopt);
  config->setTenantUnionId(std::nullopt);
  makeClient();
  features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
  makeState();
  log = LogCapture();
}

void AppStateTestBed::makeState() {
  state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, usageSession,
                                     clock, delayed.scheduler());
}

void AppStateTestBed::recordNeighbours() {
  auto record = [this](const char* name) {
    return [this, name] { calls.append(QString::fromUtf8(name)); };
  };
  FakeAppStateNeighbours& hooks = FakeAppStateNeighbours::of(*state);
  hooks.startTaskRunner = record("startTaskRunner");
  hooks.stopTaskRunner = record("stopTaskRunner");
  hooks.fetchMenuIfNeeded = record("fetchMenuIfNeeded");
  hooks.loadConversations = record("loadConversations");
  hooks.conversationsAuthRevoked = record("conversationsAuthRevoked");
  hooks.connectChat = record("connectChat");
  hooks.pushAuthRevoke = record("pushAuthRevoke");
  hooks.pushTenantChanged = [this](const QString& code) {
    calls.append(QStringLiteral("pushTenantChanged ") + code);
  };
  hooks.openProjectsPage = [this](const QString& path, bool force) {
    calls.append(QStringLiteral("openProjectsPage ") + path + (force ? " force" : ""));
  };
  hooks.openPersonaPage = [this](const QString& route) {
    calls.append(QStringLiteral("openPersonaPage ") + route);
  };
  hooks.openLibraryPage = [this](const QString& path) {
    calls.append(QStringLiteral("openLibraryPage ") + path);
  };
  hooks.runEmbedPrewarm = record("runEmbedPrewarm");
  hooks.hasOpenOfficeEditors = [this] { return editorsOpen; };
  hooks.closeAllOfficeEditors = [this](std::function<void(bool)> done) {
    calls.append(QStringLiteral("closeAllOfficeEditors"));
    if (editorsClose) {
      editorsOpen = editorsOpen && !*editorsClose;
      done(*editorsClose);
    } else {
      pendingEditorClose = std::move(done);
    }
  };
  hooks.startAuthorization = [this](const QString& code,
                                    std::function<void(const AppStateAuthorization::Result&)> done) {
    calls.append(QStringLiteral("startAuthorization ") + code);
    authorizations.append(std::move(done));
  };
  hooks.activateApp = record("activateApp");
  hooks.startUpdateCheck = record("startUpdateCheck");
  hooks.loadPelkoBoard = record("loadPelkoBoard");
  hooks.loadSceneHallIfNeeded = record("loadSceneHallIfNeeded");
  hooks.loadCachedToolDisplay = record("loadCachedToolDisplay");
  hooks.refreshToolDisplay = record("refreshToolDisplay");
  hooks.setTravelSystemPromptOverride = [this](const std::optional<QString>& prompt) {
    calls.append(QStringLiteral("travelPrompt ") + prompt.value_or(QStringLiteral("<none>")));
  };

  deck = std::make_shared<RecordingDeckGenerator>(calls);
  persona = std::make_shared<RecordingPersonaBadge>(calls);
  state->deckGenerator().bind(deck);
  state->personaBadge().bind(persona);
  for (int slot = 0; slot < kTenantResetSlotCount; ++slot) {
    resets.push_back(std::make_unique<RecordingReset>(
        QString::fromLatin1(tenantResetSlotName(TenantResetSlot(slot))), calls));
    state->registerTenantReset(TenantResetSlot(slot), resets.back().get());
  }
}

void AppStateTestBed::storeSignedIn(const QString& token, const QString& tenant) {
  keychain.save(token, KeychainManager::deviceTokenKey);
  config->setDeviceId(QStringLiteral("device-12345678"));
  config->setUserName(QStringLiteral("小林"));
  config->setUserUnionId(QStringLiteral("on_user"));
  config->setTenantCode(tenant);
}

bool AppStateTestBed::settle(const std::function<bool()>& done) {
  return waitUntil([&] {
    runDueSteps();
    return done();
  });
}

qsizetype AppStateTestBed::requestCount(const QString& path) const {
  const auto requests = fake.requests();
  return std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
    return request.path == path || request.action() == path;
  });
}

QStringList AppStateTestBed::callsStartingFrom(const QString& first) const {
  const qsizetype at = calls.indexOf(first);
  return at < 0 ? QStringList() : calls.mid(at);
}
