// A tenant switch or a sign-out clears what the hosts' pages left with the app before the
// pages hear of it: the web chat's picked and bound folders, its running
// dictation and the draft of the last peeked skill.
#include "FakeEmbeddedWebNeighbours.h"
#include "FakeWebPageNeighbours.h"
#include "support/TestEnvironment.h"
#include "web/BridgeMessage.h"
#include "web/OwnerConfig.h"
#include "web/WebChatApp.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/WebPageRequests.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using Payload = QMap<QString, QString>;

class PageStateResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chat.chosenFolder = QString("/work/old-account");
    services->config = &owner.config;
    services->settings = &owner.settings;
    services->webChat = chat.environment();
    services->neighbours = pageNeighbours.bound();
    pageNeighbours.skills.isAuthenticated = [] { return true; };
    pageNeighbours.skills.currentSessionId = [this] { return chat.current; };
    pageNeighbours.skills.pendingForcedSkill = [this] { return skill; };
    pageNeighbours.skills.setPendingForcedSkill = [this](const std::optional<ForcedSkill>& value) {
      skill = value;
    };
    pageNeighbours.skills.pendingChatDraft = [this] { return draft; };
    pageNeighbours.skills.setPendingChatDraft = [this](const std::optional<QString>& value) {
      draft = value;
    };
    EmbeddedWebEnvironment env;
    env.neighbours = webHostNeighbours = webNeighbours.bound();
    webNeighbours.pageRequest = [services = services](EmbeddedWebHost& host,
                                                      const BridgeRequest& request, WebView* view) {
      return WebPageRequests::dispatch(services, host, request, view);
    };
    const auto none = [] { return std::optional<QUrl>(); };
    hosts = std::make_unique<EmbeddedWebHosts>(env, EmbeddedWebHosts::Bases{none, none, none});
  }
  void TearDown() override {
    // Folder indexes still being built write into `chat`.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  // The library page's request (its answers have no page to go to here).
  void post(const QString& type, const Payload& payload) {
    BridgeRequest request;
    request.type = type;
    request.payload = payload;
    ASSERT_TRUE(WebPageRequests::dispatch(services, hosts->library(), request, nullptr));
  }
  // What the app does at a tenant switch and at a sign-out, as far as the pages see it: the
  // owner moves on, then the hosts push.
  void switchTenant() {
    owner.config.advanceOwner();
    hosts->pushTenantChanged(QStringLiteral("t2"));
  }
  void signOut() {
    owner.config.advanceOwner();
    hosts->pushAuthRevoke();
  }

  OwnerConfig owner;
  ChatApp chat;
  std::optional<ForcedSkill> skill;
  std::optional<QString> draft;
  FakeWebPageNeighbours pageNeighbours;
  std::shared_ptr<WebPageServices> services = std::make_shared<WebPageServices>();
  FakeEmbeddedWebNeighbours webNeighbours;
  std::shared_ptr<EmbeddedWebNeighbours> webHostNeighbours;
  std::unique_ptr<EmbeddedWebHosts> hosts;
};

TEST_F(PageStateResetTest, TheSettingsBridgeStartsOverAtATenantSwitchAndASignOut) {
  struct CountedResets : NoSettingsPageBridge {
    int resets = 0;
    void reset() override { ++resets; }
  };
  auto bridge = std::make_shared<CountedResets>();
  const int& resets = bridge->resets;
  webHostNeighbours->settingsPage.bind(bridge);
  switchTenant();
  ASSERT_TRUE(waitUntil([&] { return resets == 1; }));
  EXPECT_FALSE(hosts->settings().settingsReady());
  signOut();
  ASSERT_TRUE(waitUntil([&] { return resets == 2; }));
}

TEST_F(PageStateResetTest, AFolderPickedBeforeATenantSwitchIsNotAdoptedAfterIt) {
  post("chat.context", {{"action", "folder"}, {"requestId", "f"}});
  switchTenant();
  post("chat.context", {{"action", "adoptFolder"}, {"sessionId", "S2"}});
  post("chat.context", {{"sessionId", "S2"}});
  EXPECT_EQ(chat.adopted, (QStringList{"S2:-", "S2:-"}));
}

TEST_F(PageStateResetTest, AFolderBoundBeforeASignOutIsNoSessionsFolderAfterIt) {
  post("chat.context", {{"action", "folder"}});
  post("chat.context", {{"action", "adoptFolder"}, {"sessionId", "S9"}});
  EXPECT_EQ(chat.adopted, QStringList{"S9:/work/old-account"});
  signOut();
  post("chat.context", {{"sessionId", "S9"}});
  EXPECT_EQ(chat.adopted.last(), "S9:-");
}

TEST_F(PageStateResetTest, SignOutStopsTheDictationAndGivesTheTranscriptsBack) {
  post("chat.context", {{"action", "voice"}, {"requestId", "v"}});
  EXPECT_EQ(chat.steps, QStringList{"record"});
  signOut();
  EXPECT_EQ(chat.steps, (QStringList{"record", "cancel"}));
  EXPECT_TRUE(chat.idle);
  EXPECT_FALSE(chat.errors);
  // The next dictation is the native chat's again.
  chat.transcripts("下一句");
  EXPECT_EQ(chat.steps.last(), "chat:下一句");
}

TEST_F(PageStateResetTest, ATenantSwitchForgetsTheDraftOfThePeekedSkill) {
  chat.current = QString("S1");
  ForcedSkill forced;
  forced.intentId = "i1";
  forced.id = "sk";
  forced.name = "海报";
  forced.sessionId = QString("S1");
  forced.handoffDraft = QString("写一张海报");
  skill = forced;
  draft = QString("写一张海报");
  post("chat.skillIntent", {{"sessionId", "S1"}});
  switchTenant();
  // The page's ack still ends the skill, but the draft it peeked belonged to the old tenant.
  post("chat.skillIntent",
       {{"sessionId", "S1"}, {"action", "ack"}, {"intentId", "i1"}, {"draftAdopted", "true"}});
  EXPECT_FALSE(skill.has_value());
  EXPECT_EQ(draft, QString("写一张海报"));
}

}  // namespace
