#pragma once

// What the centre's view tests share: a signed-in client against the fake service, the
// presentation history in the temporary HOME, the deck generator, the server task client and
// the presentation chat on them, the app state for the tenant's flags, and pictures in light
// and dark when VELTO_SCREENSHOT_DIR is set.
#include "office/decks/SwissPPTService.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/ServerPPTService.h"

#include "platform/Clock.h"
#include "state/AppState.h"
#include "state/FeatureConfig.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

inline QByteArray centreEvent(const QJsonObject& event) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n";
}

class CentreRig : public testing::Test, public ClientRig {
 protected:
  static inline const QString kEvents = QStringLiteral("/api/native/chat/events");
  static inline const QString kTasks = QStringLiteral("/api/ppt/tasks");

  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    store = std::make_unique<PPTSessionStore>(
        *config, temporaryHome() + QStringLiteral("/Velto/ppt_sessions"));
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
    decks = std::make_unique<SwissPPTService>(SwissPPTService::Environment{
        .endpoint = *client,
        .session = session,
        .config = *config,
        .store = *store,
        .checkpointBase = temporaryHome() + QStringLiteral("/Velto/swiss_ppt_ckpt")});
    server = std::make_unique<ServerPPTService>(ServerPPTService::Environment{
        .endpoint = *client, .session = session, .config = *config, .features = *features,
        .deckPage = *decks});
    chat = std::make_unique<PPTService>(
        PPTService::Environment{.stream = {.endpoint = *client, .session = session},
                                .client = *client,
                                .config = *config,
                                .features = *features,
                                .store = *store,
                                .server = *server,
                                .deckPage = *decks});
    setTheme(false);
  }
  void TearDown() override {
    window.reset();
    setTheme(false);
  }

  // The tenant's stored flags, as the feature service caches them.
  void storeFlags(const QHash<QString, bool>& flags) {
    FeatureConfig cached;
    for (auto it = flags.begin(); it != flags.end(); ++it) cached.features.insert(it.key(), it.value());
    settings->setValue(FeatureConfigService::cacheKey(QStringLiteral("tenant-1")),
                       cached.toCacheData());
  }
  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) found.append(request);
    return found;
  }
  // `page` alone in a window of `size`, shown.
  template <typename View>
  View* show(View* page, QSize size = {520, 640}) {
    window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    window->resize(size);
    window->show();
    QApplication::processEvents();
    return page;
  }

  static ThemeManager& theme() { return ThemeManager::shared(); }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    QApplication::processEvents();
  }
  // Saved as <name>-light.png and <name>-dark.png when VELTO_SCREENSHOT_DIR is set.
  static void shootBoth(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
      setTheme(dark);
      settleForScreenshot(widget);
      EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(
          name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
    }
    setTheme(false);
  }

  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<PPTSessionStore> store;
  std::unique_ptr<SwissPPTService> decks;
  std::unique_ptr<ServerPPTService> server;
  std::unique_ptr<PPTService> chat;
  std::unique_ptr<QWidget> window;
};
