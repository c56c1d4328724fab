#include "state/FeatureConfigService.h"

#include "api/ServiceEndpoint.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "support/AwaitCompletion.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

// The fake service as the endpoint, with one common header to recognise.
class FakeEndpoint : public ServiceEndpoint {
 public:
  explicit FakeEndpoint(const FakeService& fake) : fake_(fake) {}
  QString apiBaseURL() const override { return fake_.baseURL(); }
  void applyCommonHeaders(QNetworkRequest& request) const override {
    request.setRawHeader("X-Device-Token", "tok");
  }

 private:
  const FakeService& fake_;
};

// A query item as a form decoder on the service reads it: "+" is a space.
QString formDecoded(const QUrlQuery& query, const QString& name) {
  QString value = query.queryItemValue(name, QUrl::FullyEncoded);
  return QUrl::fromPercentEncoding(value.replace(u'+', u' ').toUtf8());
}

class FeatureConfigRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    config = std::make_unique<ConfigManager>(keychain, settings, diagnostics,
                                             DeploymentSettings::pointingAt(fake.baseURL()));
    service = std::make_unique<FeatureConfigService>(*config, settings, endpoint, session);
  }

  std::optional<std::optional<FeatureConfig>> refresh(const QString& tenant) {
    return awaitCompletion<std::optional<FeatureConfig>>(
        [&](auto done) { service->refresh(tenant, done); });
  }

  FakeService fake;
  FakeEndpoint endpoint{fake};
  MemoryCredentialStore credentials;
  KeychainManager keychain{credentials};
  SettingsStore settings{temporaryHome() + "/settings.ini"};
  DiagnosticContextService diagnostics{settings};
  QNetworkAccessManager session;
  std::unique_ptr<ConfigManager> config;
  std::unique_ptr<FeatureConfigService> service;
};

TEST_F(FeatureConfigRefresh, AcceptedReplyIsCachedUnderTheRequestedTenant) {
  fake.on("GET", "/client/feature-config",
          FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"tab_canvas", true}}}}));
  config->setTenantCode(QString("B"));
  // Each id reaches the service as written, whatever characters it holds.
  const QList<std::pair<QString, QString>> ids = {{"A&b", "u/1&x"}, {"a+b%41", "u+1 %2F="}};
  for (const auto& [tenant, unionId] : ids) {
    config->setUserUnionId(unionId);
    const auto result = refresh(tenant);
    ASSERT_TRUE(result && *result) << tenant.toStdString();
    EXPECT_TRUE((*result)->features.value("tab_canvas"));

    ASSERT_FALSE(fake.requests().isEmpty());
    const auto request = fake.requests().last();
    EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded).value(0).first, "tenant_id");
    EXPECT_EQ(formDecoded(request.query, "tenant_id"), tenant);
    EXPECT_EQ(formDecoded(request.query, "union_id"), unionId);
    EXPECT_EQ(request.header("X-Device-Token"), "tok");

    // Cached under the tenant that was asked for, not the current one.
    EXPECT_TRUE(settings.contains(FeatureConfigService::cacheKey(tenant)));
    EXPECT_FALSE(service->cachedConfig());
    config->setTenantCode(tenant);
    EXPECT_EQ(service->cachedConfig(), **result);
    config->setTenantCode(QString("B"));
  }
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
