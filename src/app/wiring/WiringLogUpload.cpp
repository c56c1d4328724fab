#include "app/AppServices.h"
#include "app/wiring/Shell.h"

#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"

namespace Wiring {

// The log upload runs below the service client, so the app hands it what it needs of the
// layers above; each piece is safe to call from the upload thread. Setting it starts the
// launch cycle, which waited for it.
void wireLogUpload(AppServices& services) {
  services.logger().setUploadEnvironment(serviceEnvironment(services));
}

AppLogger::UploadEnvironment serviceEnvironment(AppServices& services) {
  ConfigManager& config = services.config();
  KeychainManager& keychain = services.keychain();
  ServerlessAPIClient& client = services.client();
  return {
      .apiBaseURL = [&config] { return config.apiBaseURL(); },
      .deviceId = [&config] { return config.deviceId().value_or(QString()); },
      .hasDeviceToken = [&keychain] { return keychain.deviceToken().has_value(); },
      .applyCommonHeaders =
          [&client](QNetworkRequest& request) { client.applyCommonHeaders(request); },
  };
}

}  // namespace Wiring
