#include "platform/DeploymentSettings.h"
#include "platform/DeploymentUpdates.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(DeploymentSettings, BuiltInDefaultsAreComplete) {
  const DeploymentSettings settings = DeploymentSettings::resolve(QProcessEnvironment());
  for (const QString& url :
       {settings.apiBaseURL, settings.taskAPIBaseURL, settings.docWebBaseURL,
        settings.designWebBaseURL, settings.projectsWebBaseURL, settings.veltoWebBaseURL,
        settings.deviceControlDirectURL, settings.feishuOpenBaseURL}) {
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
  }
  EXPECT_TRUE(settings.chatGatewayURL.startsWith("wss://"));
  EXPECT_TRUE(settings.chatGatewayURL.endsWith("/ws"));
  EXPECT_EQ(settings.taskAPIBaseURL, settings.apiBaseURL);
}

TEST(DeploymentSettings, EachEnvironmentVariableOverridesItsURL) {
  const struct {
    const char* variable;
    QString DeploymentSettings::*member;
  } cases[] = {
      {"VELTO_API_BASE_URL", &DeploymentSettings::apiBaseURL},
      {"VELTO_TASK_API_BASE_URL", &DeploymentSettings::taskAPIBaseURL},
      {"VELTO_CHAT_GATEWAY_URL", &DeploymentSettings::chatGatewayURL},
      {"VELTO_DOC_WEB_BASE_URL", &DeploymentSettings::docWebBaseURL},
      {"VELTO_DESIGN_WEB_BASE_URL", &DeploymentSettings::designWebBaseURL},
      {"VELTO_PROJECTS_WEB_BASE_URL", &DeploymentSettings::projectsWebBaseURL},
      {"VELTO_WEB_BASE_URL", &DeploymentSettings::veltoWebBaseURL},
      {"VELTO_DEVICE_CONTROL_URL", &DeploymentSettings::deviceControlDirectURL},
      {"VELTO_FEISHU_OPEN_BASE_URL", &DeploymentSettings::feishuOpenBaseURL},
  };
  const DeploymentSettings defaults = DeploymentSettings::resolve(QProcessEnvironment());
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    environment.insert(c.variable, "http://127.0.0.1:1234");
    const DeploymentSettings settings = DeploymentSettings::resolve(environment);
    EXPECT_EQ(settings.*c.member, "http://127.0.0.1:1234") << c.variable;
    // Only that one URL moved, and the task API with the API it follows.
    int changed = 0;
    for (const auto& other : cases) changed += settings.*other.member != defaults.*other.member;
    EXPECT_EQ(changed, c.member == &DeploymentSettings::apiBaseURL ? 2 : 1) << c.variable;
  }
}

TEST(DeploymentUpdates, TheEnvironmentsReleaseKeyStandsInForTheFilesOne) {
  const QByteArray file = R"({"updatePlatform":"linux","updateReleasePublicKey":"FILEKEY"})";
  const struct {
    const char* set;  // null: unset
    const char* key;
  } cases[] = {{nullptr, "FILEKEY"}, {"", "FILEKEY"}, {"DEMOKEY", "DEMOKEY"}};
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    if (c.set) environment.insert("VELTO_UPDATE_RELEASE_PUBLIC_KEY", c.set);
    const DeploymentUpdates updates = DeploymentUpdates::resolve(file, environment);
    EXPECT_EQ(updates.releasePublicKey, c.key) << (c.set ? c.set : "unset");
    EXPECT_EQ(updates.platform, "linux");
  }
}

TEST(DeploymentSettings, TheTaskAPIFollowsTheAPIUnlessItIsSetItself) {
  const QByteArray withoutTaskAPI = R"({"apiBaseURL":"https://api.example"})";
  const QByteArray withTaskAPI =
      R"({"apiBaseURL":"https://api.example","taskAPIBaseURL":"https://tasks.example"})";
  const struct {
    const char* name;
    QByteArray file;
    QList<std::pair<QString, QString>> environment;
    QString taskAPI;
  } cases[] = {
      {"nothing set", withoutTaskAPI, {}, "https://api.example"},
      {"the API moved",
       withoutTaskAPI,
       {{"VELTO_API_BASE_URL", "http://127.0.0.1:8080"}},
       "http://127.0.0.1:8080"},
      {"the file names a task API",
       withTaskAPI,
       {{"VELTO_API_BASE_URL", "http://127.0.0.1:8080"}},
       "https://tasks.example"},
      {"the environment names a task API",
       withoutTaskAPI,
       {{"VELTO_API_BASE_URL", "http://127.0.0.1:8080"},
        {"VELTO_TASK_API_BASE_URL", "http://127.0.0.1:9090"}},
       "http://127.0.0.1:9090"},
  };
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : c.environment) environment.insert(name, value);
    EXPECT_EQ(DeploymentSettings::resolve(environment, c.file).taskAPIBaseURL, c.taskAPI) << c.name;
  }
  // The built-in file leaves the task API to follow the API.
  QProcessEnvironment movedAPI;
  movedAPI.insert("VELTO_API_BASE_URL", "http://127.0.0.1:8080");
  EXPECT_EQ(DeploymentSettings::resolve(movedAPI).taskAPIBaseURL, "http://127.0.0.1:8080");
}

}  // namespace
