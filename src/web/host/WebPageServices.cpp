#include "web/host/WebPageServices.h"

#include "core/ConfigManager.h"

QString WebPageServices::accountScope(const ConfigManager& config) {
  const auto orLocal = [](const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("local");
  };
  return orLocal(config.tenantCode()) + u'\n' + orLocal(config.userUnionId());
}
