#pragma once

// A bridge service in a temporary folder, and fake extensions that reach it the way a browser
// does: through a running velto-bridge-host, speaking frames on its standard input and output.
#include "bridge/BrowserBridgeService.h"
#include "platform/SettingsStore.h"
#include "support/BuildPaths.h"
#include "support/HostHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>

inline const QString kTestExtensionID = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");

// The outcome of one perform(), filled on whichever thread completes it.
struct CommandOutcome {
  std::mutex mutex;
  int calls = 0;
  std::optional<BrowserBridge::Result> result;

  BrowserBridge::Completion completion() {
    return [this](const BrowserBridge::Result& value) {
      std::lock_guard lock(mutex);
      ++calls;
      result = value;
    };
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::optional<BrowserBridge::Result> value() {
    std::lock_guard lock(mutex);
    return result;
  }
};

class BridgeRig {
 public:
  explicit BridgeRig(std::chrono::milliseconds commandTimeout = std::chrono::seconds(45),
                     std::chrono::milliseconds healthInterval = std::chrono::seconds(30))
      : settings_(folder_.path() + QStringLiteral("/settings.ini")) {
    options_ = std::make_unique<BrowserBridgeOptions>(BrowserBridgeOptions{
        .settings = settings_,
        .socketPath = folder_.path() + QStringLiteral("/share/Velto/bridge.sock"),
        .hostProgram = QString::fromStdString(velto::test::buildPath(VELTO_BRIDGE_HOST_PATH)),
        .home = folder_.path(),
        .defaultExtensionID = kTestExtensionID,
        .bundledExtensionIDs = std::nullopt,
        .appVersion = QStringLiteral("2.6.0"),
        .commandTimeout = commandTimeout,
        .healthInterval = healthInterval,
        .peerUid = {},
        .log =
            [this](const QString& line) {
              std::lock_guard lock(logMutex_);
              logLines_.append(line);
            },
    });
  }

  BrowserBridgeOptions& options() { return *options_; }
  QString folder() const { return folder_.path(); }
  SettingsStore& settings() { return settings_; }

  BrowserBridgeService& service() {
    if (!service_) service_ = std::make_unique<BrowserBridgeService>(*options_);
    return *service_;
  }
  void destroyService() { service_.reset(); }

  QStringList logLines() {
    std::lock_guard lock(logMutex_);
    return logLines_;
  }
  bool logged(const QString& line) { return logLines().contains(line); }

 private:
  QTemporaryDir folder_;
  SettingsStore settings_;
  // Before the service: its threads log until it is gone, so the log outlives it.
  std::mutex logMutex_;
  QStringList logLines_;
  std::unique_ptr<BrowserBridgeOptions> options_;
  std::unique_ptr<BrowserBridgeService> service_;
};

// One browser with the extension: a velto-bridge-host started for it, connected to `socket`.
// `parent` harness: the host is this test process's own child, as a command in the app's
// sandbox is the app's.
class FakeExtension {
 public:
  explicit FakeExtension(const QString& socket,
                         HostHarness::Parent parent = HostHarness::Parent::browser) {
    host_.start({"chrome-extension://" + kTestExtensionID.toStdString() + "/", "--socket",
                 socket.toStdString()},
                {}, parent);
  }

  void send(const QJsonObject& message) {
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    host_.sendFromExtension(frame(std::string_view(body.constData(), body.size())));
    host_.flushExtension();
  }
  void sendRaw(std::string_view body) {
    host_.sendFromExtension(frame(body));
    host_.flushExtension();
  }
  // The next message the app sent; an empty object past the harness's deadline.
  QJsonObject next() {
    const auto body = host_.nextFrameAtExtension();
    if (!body) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*body)).object();
  }
  HostHarness& host() { return host_; }

 private:
  HostHarness host_;
};
