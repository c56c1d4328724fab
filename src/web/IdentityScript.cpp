#include "web/IdentityScript.h"

#include "web/BridgeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

std::optional<QString> buildIdentityScript(const IdentityScriptInput& input) {
  if (input.origin.isEmpty()) return std::nullopt;
  const QString capabilities = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(input.capabilities)).toJson(QJsonDocument::Compact));
  const QString landing = input.landing ? bridgePayloadJSON(textPayload(input.landing->payload()))
                                        : QStringLiteral("null");
  const std::optional<QString> themeText = input.theme ? input.theme->jsonText() : std::nullopt;
  QString script;
  script += QStringLiteral("(function () {\n");
  script += QStringLiteral("if (window.location.origin !== %1) return;\n")
                .arg(jsonStringLiteral(input.origin));
  script += QStringLiteral("var token = %1;\n").arg(jsonStringLiteral(input.token));
  script += QStringLiteral("var tenant = %1;\n").arg(jsonStringLiteral(input.tenant));
  script += QStringLiteral("window.__VELTO_CLIENT__ = {\n");
  script += QStringLiteral("v: 1,\n");
  script += QStringLiteral("platform: %1,\n").arg(jsonStringLiteral(QStringLiteral("macos")));
  script += QStringLiteral("appVersion: %1,\n").arg(jsonStringLiteral(input.appVersion));
  script += QStringLiteral("capabilities: %1,\n").arg(capabilities);
  script += QStringLiteral("deviceToken: token,\n");
  script += QStringLiteral("tenantCode: tenant,\n");
  script += QStringLiteral("tenantId: \"\",\n");
  script += QStringLiteral("landing: %1,\n").arg(landing);
  script += QStringLiteral("theme: %1\n").arg(themeText.value_or(QStringLiteral("null")));
  script += QStringLiteral("};\n");
  if (input.writesLegacyLocalStorage) {
    // Older pages read only these keys; storage may be off in private mode.
    script += QStringLiteral(
        "try {\n"
        "var ls = window.localStorage;\n"
        "if (ls.getItem(\"device_token\") !== token) ls.removeItem(\"dravo_user_profile\");\n"
        "if (token) { ls.setItem(\"device_token\", token); } else {\n"
        "ls.removeItem(\"device_token\"); ls.removeItem(\"token_expires_in\");\n"
        "ls.removeItem(\"refresh_token\"); ls.removeItem(\"dravo_user_profile\"); }\n"
        "if (tenant) {\n"
        "if (ls.getItem(\"user_tenant_code\") !== tenant) ls.removeItem(\"user_tenant_id\");\n"
        "ls.setItem(\"user_tenant_code\", tenant); }\n"
        "} catch (e) {}\n");
  }
  script += QStringLiteral("})();");
  return script;
}
