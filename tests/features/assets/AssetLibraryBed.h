#pragma once

// A signed-in client, an app state and the library service on the fake service, with a
// recording chat in place of the app's.

#include "features/assets/AssetLibraryService.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"

#include <QFileInfo>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

struct RecordingAssetChat : AssetLibraryNeighbours {
  std::optional<QString> currentSessionId() const override { return session; }
  int currentMessageCount() const override { return messages; }
  void createSession(std::function<void(bool)> done) override {
    ++requested;
    if (creates) {
      session = QStringLiteral("s-new");
      messages = 0;
    }
    done(creates);
  }
  // The app's rule by the lower-cased extension, for the types these tests meet.
  QString mimeType(const QString& fileName) const override {
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "pdf") return "application/pdf";
    return "application/octet-stream";
  }

  std::optional<QString> session;
  int messages = 0;
  bool creates = true;
  int requested = 0;
};

class AssetLibraryBed : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-a"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, network);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, network,
                                       clock);
    service = std::make_unique<AssetLibraryService>(*client, network, *config, *state);
    service->neighbours().bind(chat);
  }

  QNetworkAccessManager network;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<AssetLibraryService> service;
  std::shared_ptr<RecordingAssetChat> chat = std::make_shared<RecordingAssetChat>();
};
