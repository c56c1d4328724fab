#include "platform/DeploymentSettings.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(DeploymentSettings, BuiltInDefaultsAreComplete) {
  const DeploymentSettings settings = DeploymentSettings::resolve(QProcessEnvironment());
  for (const QString& url : {settings.apiBaseURL, settings.taskAPIBaseURL, settings.docWebBaseURL,
                             settings.designWebBaseURL, settings.projectsWebBaseURL,
                             settings.veltoWebBaseURL, settings.deviceControlDirectURL}) {
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
  }
  EXPECT_TRUE(settings.chatGatewayURL.startsWith("wss://"));
  EXPECT_TRUE(settings.chatGatewayURL.endsWith("/ws"));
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
  };
  const DeploymentSettings defaults = DeploymentSettings::resolve(QProcessEnvironment());
  for (const auto& c : cases) {
    QProcessEnvironment environment;
    environment.insert(c.variable, "http://127.0.0.1:1234");
    const DeploymentSettings settings = DeploymentSettings::resolve(environment);
    EXPECT_EQ(settings.*c.member, "http://127.0.0.1:1234") << c.variable;
    // Only that one URL moved.
    int changed = 0;
    for (const auto& other : cases) changed += settings.*other.member != defaults.*other.member;
    EXPECT_EQ(changed, 1) << c.variable;
  }
}

}  // namespace
