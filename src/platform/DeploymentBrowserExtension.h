#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QByteArray;

// The browser extension the build ships for: its built-in id (the published extension's), the
// address of its page in the extension store, and an optional list of allowed ids that
// replaces the built-in one (`browserExtensionIDs`; absent means none, an empty array allows
// no extension). Defaults come from resources/deployment.json.
struct DeploymentBrowserExtension {
  QString defaultExtensionID;
  QString storeURL;
  std::optional<QStringList> extensionIDs;

  static DeploymentBrowserExtension current();
  static DeploymentBrowserExtension resolve(const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
