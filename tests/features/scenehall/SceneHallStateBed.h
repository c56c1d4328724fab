#pragma once

// A client, an app state and the catalogue model on the fake service, with recording
// neighbours in place of the chat and the design centre.

#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneSkillUse.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

struct RecordingHallNeighbours : SceneHallNeighbours {
  void createSession(const std::optional<QString>& agentId,
                     std::function<void(bool)> done) override {
    agents.append(agentId);
    if (created) session = QStringLiteral("s-%1").arg(agents.size());
    done(created);
  }
  std::optional<QString> currentSessionId() const override { return session; }
  void openDesignCentre(const DesignWebNavTarget& target, DesignNavEntry entry) override {
    landings.append(target);
    entries.append(entry);
  }

  bool created = true;
  std::optional<QString> session;
  QList<std::optional<QString>> agents;
  QList<DesignWebNavTarget> landings;
  QList<DesignNavEntry> entries;
};

class SceneHallStateBed : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    model = std::make_unique<SceneHallModel>(*client, *config, clock);
    use = std::make_unique<SceneSkillUse>(*state, *model);
    use->neighbours().bind(neighbours);
  }

  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<SceneHallModel> model;
  std::unique_ptr<SceneSkillUse> use;
  std::shared_ptr<RecordingHallNeighbours> neighbours = std::make_shared<RecordingHallNeighbours>();
};
