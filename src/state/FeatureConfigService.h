#pragma once

#include "state/FeatureConfig.h"
#include "state/FeatureKey.h"

#include <QObject>

#include <functional>
#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
class SettingsStore;

// Fetches a tenant's feature configuration, keeps the last accepted one per tenant in the
// user-defaults store and answers single flags with their defaults.
class FeatureConfigService : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(std::optional<FeatureConfig>)>;

  // Requests go to `endpoint` with its common headers, through `session`.
  FeatureConfigService(ConfigManager& config, SettingsStore& settings, ServiceEndpoint& endpoint,
                       QNetworkAccessManager& session, QObject* parent = nullptr);

  // The app's service, made by the app at start-up; fails loudly where the app made none.
  static FeatureConfigService& shared();

  static bool isEnabled(FeatureKey key, const FeatureConfig& config);
  static QString cacheKey(const QString& tenantCode);

  // The current tenant's last accepted configuration, or none.
  std::optional<FeatureConfig> cachedConfig() const;
  // Fetches `tenantCode`'s configuration; on acceptance caches it under that tenant and
  // completes with it, otherwise completes with none. Main thread; completes there, unless the
  // service is gone by then.
  void refresh(const QString& tenantCode, Completion completion);

  // The configuration in a service reply, or none when the reply is not accepted.
  static std::optional<FeatureConfig> decodeReply(const QJsonObject& reply);

 private:
  ConfigManager& config_;
  SettingsStore& settings_;
  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
};
