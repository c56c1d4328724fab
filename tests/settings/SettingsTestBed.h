#pragma once

#include "agent/computer-use/ComputerUseGrants.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/voice/AudioDevice.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceService.h"
#include "core/AppLogger.h"
#include "diagnostics/DiagnosticUpload.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/UpdateCheckService.h"
#include "features/accesskeys/CliKeyService.h"
#include "platform/DesktopControl.h"
#include "platform/SystemAppearance.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

// A desktop that answers every probe: input and capture work, no windows.
class SettingsDesktop final : public DesktopControl {
 public:
  QString unavailableReason() override { return {}; }
  bool movePointer(QPoint) override { return true; }
  bool setButton(Button, bool) override { return true; }
  bool turnWheel(Wheel, int) override { return true; }
  bool setKey(const QString&, bool) override { return true; }
  std::optional<DesktopWindow> activeWindow() override { return std::nullopt; }
  std::optional<DesktopWindow> windowAt(QPoint) override { return std::nullopt; }
  QList<DesktopWindow> windows() override { return {}; }
  bool activate(quint64) override { return false; }
  QImage capture(QRect area) override {
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }
};

class SettingsAppearance final : public SystemAppearance {
 public:
  bool prefersDark() const override { return false; }
  bool reduceMotion() const override { return false; }
};

// A speaker that plays nothing and says each chunk was played.
class SilentPlayback final : public AudioPlaybackDevice {
 public:
  bool start() override { return true; }
  void schedule(const QByteArray&, std::function<void()> played) override { played(); }
  void stop() override {}
};

// An update service whose check starts and then waits for the test to end it.
class StartedUpdateChecks final : public UpdateCheckService {
 public:
  void checkForUpdates(bool userInitiated) override {
    checks << userInitiated;
    setIsChecking(true);
  }
  QList<bool> checks;
};

// The settings page as the adapter sees it: what it was sent, in order, and whether it shows.
class RecordingPage final : public SettingsPageChannel {
 public:
  struct Message {
    QString type;
    QJsonObject payload;
  };
  void send(const QString& type, const QJsonObject& payload, Delivered delivered) override {
    sent.append({type, payload});
    const bool delivers = delivering;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [delivered, delivers] { delivered(delivers); },
        Qt::QueuedConnection);
  }
  void ready() override { ++readyCalls; }
  void close() override { ++closeCalls; }
  bool isVisible() const override { return visible; }

  QList<Message> sent;
  bool visible = true;
  bool delivering = true;
  int readyCalls = 0;
  int closeCalls = 0;
};

// The settings adapter over the app's real services against the fake service, signed in, in
// the temporary HOME, with its page a recording one.
class SettingsRig : public ClientRig {
 public:
  static inline const QString kDefaultExtension = QString(32, QLatin1Char('a'));

  // False when the fake service or the temporary folder could not be had.
  [[nodiscard]] bool startSettingsRig() {
    if (!startRig()) return false;
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setDeviceId(QStringLiteral("device-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setUserName(QStringLiteral("林小雨"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    config->setTenantName(QStringLiteral("星河科技"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    state->setIsAuthenticated(true);
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
    player = std::make_unique<PCMPlayer>([] { return std::make_unique<SilentPlayback>(); });
    voice = std::make_unique<VoiceService>(VoiceService::Environment{
        .endpoint = *client,
        .network = session,
        .settings = *settings,
        .player = *player,
        .ackFolder = folder.filePath(QStringLiteral("VoiceAck")),
        .socketBaseURL = {},
    });
    keys = std::make_unique<CliKeyService>(*client, *client, session, *config);
    // The manifests name the bridge host; any file stands in for it here.
    QFile host(folder.filePath(QStringLiteral("velto-bridge-host")));
    if (!host.open(QIODevice::WriteOnly)) return false;
    host.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    host.close();
    bridge = std::make_unique<BrowserBridgeService>(BrowserBridgeOptions{
        .settings = *settings,
        .socketPath = folder.filePath(QStringLiteral("bridge.sock")),
        .hostProgram = host.fileName(),
        .home = QDir::homePath(),
        .defaultExtensionID = kDefaultExtension,
        .bundledExtensionIDs = std::nullopt,
        .appVersion = QStringLiteral("2.3.0"),
        .peerUid = {},
        .log = [](const QString&) {},
    });
    grants = std::make_unique<ComputerUseGrants>(*settings);
    incidents =
        std::make_unique<IncidentRecorder>(folder.filePath(QStringLiteral("incidents.json")),
                                           *diagnostics, AppLogger::shared(), clock);
    permissions = std::make_unique<PermissionProbes>(desktop, AppLogger::shared());
    bundle = std::make_unique<SupportBundle>(SupportBundle::Environment{
        .context = *diagnostics,
        .apiBaseURLSet = [] { return true; },
        .deviceIdSet = [] { return true; },
        .userUnionIdSet = [] { return true; },
        .screenRecordingGranted = [] { return true; },
        .accessibilityGranted = [] { return true; },
        .logFolder = QFileInfo(AppLogger::shared().viewerFile()).absolutePath(),
        .desktopFolder = [this] { return folder.path(); },
    });
    upload = std::make_unique<DiagnosticUpload>(DiagnosticUpload::Environment{
        .bundle = *bundle,
        .api = *client,
        .network = session,
        .incidents = *incidents,
        .identity =
            [this] {
              return DiagnosticUpload::Identity{client->cachedToken(), config->tenantCode(),
                                                config->userUnionId()};
            },
    });
    page = std::make_shared<RecordingPage>();
    fake.onAction(
        QStringLiteral("tenant_list"),
        FakeReply::envelope(QJsonObject{
            {"tenants",
             QJsonArray{QJsonObject{{"tenant_code", "tenant-1"}, {"tenant_name", "星河科技"}},
                        QJsonObject{{"tenant_code", "tenant-2"}, {"tenant_name", "远山设计"}}}}}));
    fake.onAction(QStringLiteral("feishu_auth_status"),
                  FakeReply::envelope(QJsonObject{{"authorized", false}}));
    makeAdapter();
    return true;
  }

  void stopSettingsRig() {
    adapter.reset();
    upload.reset();
    bundle.reset();
    voice.reset();
    player.reset();
    state.reset();
  }

  void makeAdapter() {
    adapter = std::make_unique<SettingsWebAdapter>(SettingsWebAdapter::Environment{
        .state = *state,
        .config = *config,
        .api = *client,
        .defaults = *settings,
        .theme = *theme,
        .voice = *voice,
        .keys = *keys,
        .updates = updates,
        .bridge = *bridge,
        .grants = *grants,
        .diagnostics = *diagnostics,
        .incidents = *incidents,
        .permissions = *permissions,
        .bundle = *bundle,
        .upload = *upload,
        .viewerLogFile = viewerLog(),
        .configFolder = QDir::homePath() + QStringLiteral("/.corvan_client"),
        .cliInstallerBaseURL = QStringLiteral("https://cli.velto.test/tq-cli"),
        .browserStoreURL = QStringLiteral("https://store.velto.test"),
        .deviceName = QStringLiteral("林的笔记本"),
        .chatConnected = [this] { return chatConnected; },
        .loadApplications =
            [this](SettingsWebAdapter::ApplicationsDone done) { done(applications); },
        .chooseDiagnosticDestination =
            [this](SettingsWebAdapter::DestinationDone done) { done(exportDestination); },
        .openURL = [this](const QUrl& url) { opened << url; },
        .openFolder = [this](const QString& folder) { openedFolders << folder; },
        .openPersonaPage = [this](const QString& route) { opened << QUrl(route); },
        .schedule = scheduler,
    });
    adapter->pageChannel().bind(page);
  }

  // The viewer log the settings show: a file of its own, which no logger writes meanwhile.
  QString viewerLog() const { return folder.filePath(QStringLiteral("logs/viewer.log")); }

  // A payload with the adapter's current identity (none before the first subscribe).
  QJsonObject request(const QString& section, QJsonObject extra = {}) {
    QJsonObject payload = adapter->session().identityJSON();
    if (adapter->session().page().isEmpty()) payload = {{"schemaVersion", 1}};
    payload.insert("requestId", QStringLiteral("r-%1").arg(++requestCount));
    payload.insert("section", section);
    for (auto it = extra.begin(); it != extra.end(); ++it) payload.insert(it.key(), it.value());
    return payload;
  }

  // Sends one message and waits for the answer to its request id; an empty object when none came.
  QJsonObject roundTrip(const QString& type, const QJsonObject& payload) {
    const QString id = payload.value("requestId").toString();
    adapter->handleMessage(type, payload);
    QJsonObject found;
    waitUntil([&] {
      for (const RecordingPage::Message& message : page->sent)
        if (message.type == "settings.result" && message.payload.value("requestId") == id) {
          found = message.payload;
          return true;
        }
      return false;
    });
    return found;
  }

  QJsonObject subscribe(const QString& section) {
    return roundTrip("settings.subscribe", request(section));
  }

  qsizetype sentOf(const QString& type) const {
    qsizetype count = 0;
    for (const RecordingPage::Message& message : page->sent) count += message.type == type;
    return count;
  }

  static QJsonObject fieldOf(const QJsonObject& snapshot, const QString& key) {
    for (const QJsonValue& field : snapshot.value("fields").toArray())
      if (field.toObject().value("key") == key) return field.toObject();
    return {};
  }
  static QStringList opsOf(const QJsonArray& actions) {
    QStringList ops;
    for (const QJsonValue& action : actions) ops << action.toObject().value("op").toString();
    return ops;
  }

  void tasksBoardOff() {
    FeatureConfig flags;
    flags.features.insert(QStringLiteral("tab_pelko_tasks"), false);
    state->setFeatureConfig(flags);
  }

  QNetworkAccessManager session;
  DelayedSteps steps{clock};
  DelayScheduler scheduler;  // none: real timers
  SettingsAppearance appearance;
  SettingsDesktop desktop;
  StartedUpdateChecks updates;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ThemeManager> theme;
  std::unique_ptr<PCMPlayer> player;
  std::unique_ptr<VoiceService> voice;
  std::unique_ptr<CliKeyService> keys;
  std::unique_ptr<BrowserBridgeService> bridge;
  std::unique_ptr<ComputerUseGrants> grants;
  std::unique_ptr<IncidentRecorder> incidents;
  std::unique_ptr<PermissionProbes> permissions;
  std::unique_ptr<SupportBundle> bundle;
  std::unique_ptr<DiagnosticUpload> upload;
  std::shared_ptr<RecordingPage> page;
  std::unique_ptr<SettingsWebAdapter> adapter;
  bool chatConnected = false;
  InstalledApplications::List applications;
  std::optional<QString> exportDestination;
  QList<QUrl> opened;
  QStringList openedFolders;
  int requestCount = 0;
};

// The rig as a test fixture: a fresh one for each test case.
class SettingsTestBed : public testing::Test, public SettingsRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startSettingsRig()); }
  void TearDown() override { stopSettingsRig(); }
};
