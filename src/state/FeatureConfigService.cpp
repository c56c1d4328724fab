#include "state/FeatureConfigService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>

namespace {

const QString kTag = QStringLiteral("FeatureConfigService");
constexpr std::chrono::seconds kFeatureConfigTimeout{10};

}  // namespace

FeatureConfigService::FeatureConfigService(ConfigManager& config, SettingsStore& settings,
                                           ServiceEndpoint& endpoint,
                                           QNetworkAccessManager& session, QObject* parent)
    : QObject(parent),
      config_(config),
      settings_(settings),
      endpoint_(endpoint),
      session_(session) {}

FeatureConfigService& FeatureConfigService::shared() {
  return SharedInstance<FeatureConfigService>::installed("FeatureConfigService");
}

bool FeatureConfigService::isEnabled(FeatureKey key, const FeatureConfig& config) {
  const auto it = config.features.constFind(featureKeyText(key));
  return it != config.features.constEnd() ? *it : featureKeyDefault(key);
}

QString FeatureConfigService::cacheKey(const QString& tenantCode) {
  return QStringLiteral("cached_feature_config_") + tenantCode;
}

std::optional<FeatureConfig> FeatureConfigService::cachedConfig() const {
  const std::optional<QString> tenant = config_.tenantCode();
  if (!tenant || tenant->isEmpty()) return std::nullopt;
  const QVariant data = settings_.value(cacheKey(*tenant));
  if (!data.isValid()) return std::nullopt;
  return FeatureConfig::fromCacheData(data.toByteArray());
}

void FeatureConfigService::refresh(const QString& tenantCode, Completion completion) {
  ServiceEndpoint::QueryItems query{{QStringLiteral("tenant_id"), tenantCode}};
  if (const auto unionId = config_.userUnionId(); unionId && !unionId->isEmpty())
    query.append({QStringLiteral("union_id"), *unionId});
  const std::optional<QUrl> url =
      tenantCode.isEmpty() ? std::nullopt
                           : endpoint_.restURL(QStringLiteral("/client/feature-config"), query);
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url), kFeatureConfigTimeout,
      guarded(this, [this, tenantCode, completion](const ServiceResponse& response) {
        if (response.transportError) {
          AppLogger::shared().log(kTag, QStringLiteral("拉取失败：") + *response.transportError);
          completion(std::nullopt);
          return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError) {
          AppLogger::shared().log(kTag, QStringLiteral("拉取失败：") + error.errorString());
          completion(std::nullopt);
          return;
        }
        std::optional<FeatureConfig> config = decodeReply(document.object());
        if (config) settings_.setValue(cacheKey(tenantCode), config->toCacheData());
        completion(std::move(config));
      }));
}

std::optional<FeatureConfig> FeatureConfigService::decodeReply(const QJsonObject& reply) {
  if (reply.isEmpty() || JsonRead::integer(reply, QStringLiteral("code")) != 0) return std::nullopt;
  const std::optional<QJsonObject> data = JsonRead::object(reply, QStringLiteral("data"));
  if (!data) return std::nullopt;

  FeatureConfig config;
  for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
    if (it.value().isBool())
      config.features.insert(it.key(), it.value().toBool());
    else if (const auto number = JsonRead::integer(it.value()))
      config.features.insert(it.key(), *number != 0);
  }
  if (const auto strings = JsonRead::object(reply, QStringLiteral("string_configs"))) {
    for (auto it = strings->constBegin(); it != strings->constEnd(); ++it) {
      if (it.value().isString()) {
        config.stringConfigs.insert(it.key(), it.value().toString());
      } else if (it.key() == QLatin1String("design_quick_prompts") && it.value().isObject()) {
        const QJsonObject prompts = it.value().toObject();
        for (auto p = prompts.constBegin(); p != prompts.constEnd(); ++p)
          if (const auto list = JsonRead::stringList(p.value()))
            config.designQuickPrompts.insert(p.key(), *list);
      }
    }
  }
  config.starterSuggestions =
      JsonRead::stringList(reply, QStringLiteral("starter_suggestions")).value_or(QStringList());
  return config;
}
