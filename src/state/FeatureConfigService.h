#pragma once

#include "state/FeatureConfig.h"
#include "state/FeatureKey.h"

#include <functional>
#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class QNetworkRequest;
class SettingsStore;

// Fetches a tenant's feature configuration, keeps the last accepted one per tenant in the
// user-defaults store and answers single flags with their defaults.
class FeatureConfigService {
 public:
  using HeaderApplier = std::function<void(QNetworkRequest&)>;
  using Completion = std::function<void(std::optional<FeatureConfig>)>;

  FeatureConfigService(ConfigManager& config, SettingsStore& settings,
                       QNetworkAccessManager& session, HeaderApplier applyCommonHeaders);

  // The app's service, made by the app at start-up; fails loudly where the app made none.
  static FeatureConfigService& shared();

  static bool isEnabled(FeatureKey key, const FeatureConfig& config);
  static QString cacheKey(const QString& tenantCode);

  // The current tenant's last accepted configuration, or none.
  std::optional<FeatureConfig> cachedConfig() const;
  // Fetches `tenantCode`'s configuration; on acceptance caches it under that tenant and
  // completes with it, otherwise completes with none. Completes on the main thread.
  void refresh(const QString& tenantCode, Completion completion);

  // The configuration in a service reply, or none when the reply is not accepted.
  static std::optional<FeatureConfig> decodeReply(const QJsonObject& reply);

 private:
  ConfigManager& config_;
  SettingsStore& settings_;
  QNetworkAccessManager& session_;
  HeaderApplier applyCommonHeaders_;
};
