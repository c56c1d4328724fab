#include "state/FeatureConfigService.h"

#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

using velto::test::FakeReply;

class FeatureConfigRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    config = std::make_unique<ConfigManager>(keychain, settings, diagnostics,
                                             DeploymentSettings::pointingAt(fake.baseUrl()));
    service = std::make_unique<FeatureConfigService>(
        *config, settings, session,
        [](QNetworkRequest& request) { request.setRawHeader("X-Device-Token", "tok"); });
  }

  std::optional<std::optional<FeatureConfig>> refresh(const QString& tenant) {
    std::optional<std::optional<FeatureConfig>> result;
    service->refresh(tenant, [&](std::optional<FeatureConfig> config) { result = config; });
    velto::test::waitUntil([&] { return result.has_value(); });
    return result;
  }

  velto::test::FakeService fake;
  MemoryCredentialStore credentials;
  KeychainManager keychain{credentials};
  SettingsStore settings{velto::test::temporaryHome() + "/settings.ini"};
  DiagnosticContextService diagnostics{settings};
  QNetworkAccessManager session;
  std::unique_ptr<ConfigManager> config;
  std::unique_ptr<FeatureConfigService> service;
};

TEST_F(FeatureConfigRefresh, AcceptedReplyIsCachedUnderTheRequestedTenant) {
  fake.on("GET", "/client/feature-config",
          FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"tab_canvas", true}}}}));
  config->setTenantCode(QString("B"));
  config->setUserUnionId(QString("u/1&x"));

  const auto result = refresh("A&b");
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE((*result)->features.value("tab_canvas"));

  const auto request = fake.requests().value(0);
  EXPECT_EQ(request.query.queryItemValue("tenant_id", QUrl::FullyDecoded), "A&b");
  EXPECT_EQ(request.query.queryItemValue("union_id", QUrl::FullyDecoded), "u/1&x");
  EXPECT_EQ(request.header("X-Device-Token"), "tok");

  // Cached under the tenant that was asked for, not the current one.
  EXPECT_TRUE(settings.contains(FeatureConfigService::cacheKey("A&b")));
  EXPECT_FALSE(service->cachedConfig());
  config->setTenantCode(QString("A&b"));
  EXPECT_EQ(service->cachedConfig(), **result);
}

TEST_F(FeatureConfigRefresh, RejectedRepliesKeepTheCache) {
  config->setTenantCode(QString("t"));
  settings.setValue(FeatureConfigService::cacheKey("t"), R"({"features":{"tab_office":false}})");
  const FakeReply replies[] = {
      FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject()}}),
      FakeReply::json(QJsonObject{{"code", 0}}),
      FakeReply::raw(200, "not json"),
      FakeReply::raw(500, "<html>"),
  };
  for (const FakeReply& reply : replies) {
    fake.on("GET", "/client/feature-config", reply);
    const auto result = refresh("t");
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    ASSERT_TRUE(service->cachedConfig());
    EXPECT_FALSE(service->cachedConfig()->features.value("tab_office", true));
  }
}

TEST_F(FeatureConfigRefresh, EmptyTenantSendsNothing) {
  const auto result = refresh("");
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
