#include "platform/DeploymentSettings.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

using Field = DeploymentOverride::Field<DeploymentSettings, QString>;

const Field kFields[] = {
    {&DeploymentSettings::apiBaseURL, "apiBaseURL", "VELTO_API_BASE_URL"},
    {&DeploymentSettings::taskAPIBaseURL, "taskAPIBaseURL", "VELTO_TASK_API_BASE_URL"},
    {&DeploymentSettings::chatGatewayURL, "chatGatewayURL", "VELTO_CHAT_GATEWAY_URL"},
    {&DeploymentSettings::docWebBaseURL, "docWebBaseURL", "VELTO_DOC_WEB_BASE_URL"},
    {&DeploymentSettings::designWebBaseURL, "designWebBaseURL", "VELTO_DESIGN_WEB_BASE_URL"},
    {&DeploymentSettings::projectsWebBaseURL, "projectsWebBaseURL", "VELTO_PROJECTS_WEB_BASE_URL"},
    {&DeploymentSettings::veltoWebBaseURL, "veltoWebBaseURL", "VELTO_WEB_BASE_URL"},
    {&DeploymentSettings::deviceControlDirectURL, "deviceControlDirectURL",
     "VELTO_DEVICE_CONTROL_URL"},
    {&DeploymentSettings::feishuOpenBaseURL, "feishuOpenBaseURL", "VELTO_FEISHU_OPEN_BASE_URL"},
};

}  // namespace

DeploymentSettings DeploymentSettings::current() {
  return resolve(QProcessEnvironment::systemEnvironment());
}

DeploymentSettings DeploymentSettings::resolve(const QProcessEnvironment& environment) {
  return resolve(environment, builtInJson());
}

DeploymentSettings DeploymentSettings::resolve(const QProcessEnvironment& environment,
                                               const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentSettings settings;
  DeploymentOverride::fill(settings, kFields, environment, file);
  // So that pointing the app at another API (a local demo) moves its tasks along.
  if (settings.taskAPIBaseURL.isEmpty()) settings.taskAPIBaseURL = settings.apiBaseURL;
  return settings;
}

DeploymentSettings DeploymentSettings::pointingAt(const QString& baseURL,
                                                  const QString& webSocketURL) {
  DeploymentSettings settings;
  for (const Field& field : kFields) settings.*field.member = baseURL;
  settings.chatGatewayURL = webSocketURL;
  return settings;
}
