#pragma once

#include <QString>

class QByteArray;
class QProcessEnvironment;

// The service's eight base URLs and the Feishu open platform's. Defaults come from
// resources/deployment.json at build time; each can be overridden at run time by an
// environment variable, so that tests and a local demo can point the app at another service. The
// task API is the API itself unless the file or the environment names a task API of its own.
struct DeploymentSettings {
  QString apiBaseURL;
  QString taskAPIBaseURL;
  QString chatGatewayURL;
  QString docWebBaseURL;
  QString designWebBaseURL;
  QString projectsWebBaseURL;
  QString veltoWebBaseURL;
  QString deviceControlDirectURL;
  // The host of Feishu's user-authorisation page.
  QString feishuOpenBaseURL;

  // The built-in defaults overlaid with the process environment.
  static DeploymentSettings current();
  // The built-in defaults overlaid with `environment` (VELTO_API_BASE_URL and its siblings).
  static DeploymentSettings resolve(const QProcessEnvironment& environment);
  // The same over the deployment file `deploymentJson` in place of the built-in one.
  static DeploymentSettings resolve(const QProcessEnvironment& environment,
                                    const QByteArray& deploymentJson);
  // Sets every URL to `baseURL` and the chat gateway to its WebSocket form; for tests.
  static DeploymentSettings pointingAt(const QString& baseURL, const QString& webSocketURL = {});

 private:
  static QByteArray builtInJson();
};
