// The origin policy, the placement rule, the page scripts' texts and the host lists.
#include "platform/DeploymentHostLists.h"
#include "web/LiveReportLinks.h"
#include "web/host/PageInjection.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/panels/H5PanelPlacement.h"

#include <QProcessEnvironment>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kAPI = QStringLiteral("https://api.velto.test");

PanelHosts testHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {QStringLiteral("kzq.velto.test"), QStringLiteral("firm.velto.test")};
  hosts.platformHomeHost = QStringLiteral("kzq.velto.test");
  hosts.ownAppHosts = {QStringLiteral("docs.velto.test")};
  hosts.cloudConsoleSuffixes = {QStringLiteral(".console.cloud.test")};
  return hosts;
}

std::optional<QUrl> url(const char* text) {
  if (!text) return std::nullopt;
  return QUrl(QString::fromUtf8(text));
}

std::optional<PanelHostKind> kzq() {
  return PanelHostKind::kzq;
}
std::optional<PanelHostKind> velto() {
  return PanelHostKind::velto;
}

TEST(PanelOriginTierTest, HostKindTierTrustAndDeviceTokenFollowTheAddressAlone) {
  struct Case {
    const char* url;
    std::optional<PanelHostKind> kind;
    PanelOriginTier tier;
    bool deviceToken;
  };
  const Case cases[] = {
      {"https://firm.velto.test/report", kzq(), PanelOriginTier::ownApp, false},
      {"https://kzq.velto.test/home", kzq(), PanelOriginTier::ownApp, true},
      {"https://docs.velto.test/d/1", velto(), PanelOriginTier::ownApp, true},
      {"https://firm.velto.test:443/report", kzq(), PanelOriginTier::ownApp, false},
      {"https://FIRM.Velto.TEST/report", kzq(), PanelOriginTier::ownApp, false},
      {"http://firm.velto.test/report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://firm.velto.test:8443/report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://user@firm.velto.test/report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://user:pw@docs.velto.test/", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://a.firm.velto.test/report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://evilfirm.velto.test/report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://firm.velto.test.evil.test/", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://firm.velto.test./report", std::nullopt, PanelOriginTier::thirdParty, false},
      {"https://example.com/", std::nullopt, PanelOriginTier::thirdParty, false},
      {"file:///etc/passwd", std::nullopt, PanelOriginTier::thirdParty, false},
      {"not a url", std::nullopt, PanelOriginTier::thirdParty, false},
      {nullptr, std::nullopt, PanelOriginTier::thirdParty, false},
  };
  const PanelHosts hosts = testHosts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "no url");
    EXPECT_EQ(PanelOriginTier::hostKind(url(c.url), hosts), c.kind);
    EXPECT_EQ(PanelOriginTier::resolve(url(c.url), kAPI, hosts), c.tier);
    EXPECT_EQ(PanelOriginTier::isTrusted(url(c.url), kAPI, hosts), c.kind.has_value());
    EXPECT_EQ(PanelOriginTier::mayReceiveDeviceToken(url(c.url), hosts), c.deviceToken);
  }
}

TEST(PanelOriginTierTest, LiveReportsAreTheAPIServersOwnReportPagesOnly) {
  struct Case {
    const char* url;
    const char* api;
    bool live;
  };
  const Case cases[] = {
      {"https://api.velto.test/r/live/abc", "https://api.velto.test", true},
      {"https://API.velto.test/r/live/abc", "https://api.velto.test", true},
      {"https://api.velto.test:443/r/live/abc", "https://api.velto.test", true},
      {"https://api.velto.test/r/./live/abc", "https://api.velto.test", false},
      {"https://api.velto.test/r/../x", "https://api.velto.test", false},
      {"https://api.velto.test/r/live/%2E%2E/x", "https://api.velto.test", false},
      {"https://api.velto.test/r/abcdefgh", "https://api.velto.test", true},
      {"https://api.velto.test/r/abcdefghijklmnop", "https://api.velto.test", true},
      {"https://api.velto.test/r/abcdefg", "https://api.velto.test", false},
      {"https://api.velto.test/r/abcdefghijklmnopq", "https://api.velto.test", false},
      {"https://api.velto.test/r/abcd.fgh", "https://api.velto.test", false},
      {"https://api.velto.test/r/abcdefgh/x", "https://api.velto.test", false},
      {"https://api.velto.test:8443/r/live/abc", "https://api.velto.test", false},
      {"https://api.velto.test/r/live/abc", "https://api.velto.test:8443", false},
      {"https://api.velto.test:8443/r/live/abc", "https://api.velto.test:8443", true},
      {"http://api.velto.test/r/live/abc", "https://api.velto.test", false},
      {"https://u@api.velto.test/r/live/abc", "https://api.velto.test", false},
      {"https://other.velto.test/r/live/abc", "https://api.velto.test", false},
      {"https://api.velto.test/x/live/abc", "https://api.velto.test", false},
      {"https://api.velto.test/r/live/abc", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " @ " + c.api);
    const QString api = QString::fromUtf8(c.api);
    EXPECT_EQ(PanelOriginTier::isLiveReportURL(QUrl(QString::fromUtf8(c.url)), api), c.live);
    EXPECT_EQ(PanelOriginTier::resolve(url(c.url), api, testHosts()) == PanelOriginTier::ownReport,
              c.live);
  }
}

TEST(PanelOriginTierTest, CloudPCViewsTakeTokensOf32To64SafeCharacters) {
  const QString base = QStringLiteral("https://api.velto.test/api/native/cloud_pc/v/");
  const auto view = [&](int length, const QString& tail = {}) {
    return std::optional(QUrl(base + QString(length, u'a') + tail));
  };
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(31), kAPI));
  EXPECT_TRUE(PanelOriginTier::isCloudPCView(view(32), kAPI));
  EXPECT_TRUE(PanelOriginTier::isCloudPCView(view(64), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(65), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(40, QStringLiteral("?x=1")), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(40, QStringLiteral("#f")), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(40, QStringLiteral("/b")), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(view(39, QStringLiteral(".")), kAPI));
  EXPECT_TRUE(PanelOriginTier::isCloudPCView(
      QUrl(base + QStringLiteral("Ab_-") + QString(28, u'9')), kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(
      QUrl(QStringLiteral("https://api.velto.test:8443/api/native/cloud_pc/v/") +
           QString(40, u'a')),
      kAPI));
  EXPECT_FALSE(PanelOriginTier::isCloudPCView(std::nullopt, kAPI));

  const PanelHosts hosts = testHosts();
  EXPECT_TRUE(PanelOriginTier::isCloudPCSurface(view(40), kAPI, hosts));
  EXPECT_TRUE(PanelOriginTier::isCloudPCSurface(url("https://x.console.cloud.test/"), kAPI, hosts));
  EXPECT_FALSE(PanelOriginTier::isCloudPCSurface(url("http://x.console.cloud.test/"), kAPI, hosts));
  EXPECT_FALSE(PanelOriginTier::isCloudPCSurface(url("https://xconsole.cloud.test/"), kAPI, hosts));
  EXPECT_FALSE(PanelOriginTier::isCloudPCSurface(url("https://docs.velto.test/"), kAPI, hosts));
}

TEST(PanelOriginTierTest, PortsRawValuesAndOwnTiers) {
  EXPECT_EQ(effectivePort(QUrl("https://h/")), 443);
  EXPECT_EQ(effectivePort(QUrl("HTTP://h/")), 80);
  EXPECT_EQ(effectivePort(QUrl("ftp://h:21/")), 21);
  EXPECT_EQ(effectivePort(QUrl("ftp://h/")), std::nullopt);
  EXPECT_EQ(effectivePort(QUrl("h")), std::nullopt);
  QStringList raw;
  for (const PanelOriginTier tier : PanelOriginTier::allCases()) {
    raw << tier.rawValue();
    EXPECT_EQ(PanelOriginTier::fromRawValue(tier.rawValue()), tier);
  }
  EXPECT_EQ(raw, (QStringList{"own_report", "own_app", "third_party", "local"}));
  EXPECT_EQ(PanelOriginTier::fromRawValue(QStringLiteral("own")), std::nullopt);
  EXPECT_TRUE(PanelOriginTier(PanelOriginTier::ownReport).isOwn());
  EXPECT_TRUE(PanelOriginTier(PanelOriginTier::ownApp).isOwn());
  EXPECT_FALSE(PanelOriginTier(PanelOriginTier::thirdParty).isOwn());
  EXPECT_FALSE(PanelOriginTier(PanelOriginTier::local).isOwn());
}

TEST(LiveReportLinksTest, SessionOfALiveReportAndSameSchemeAndHost) {
  using LiveReportLinks::liveReportSessionId;
  EXPECT_EQ(liveReportSessionId(QUrl("https://h/r/live")), QString());
  EXPECT_EQ(liveReportSessionId(QUrl("https://h/r/live/s1/x")), QString("s1"));
  EXPECT_EQ(liveReportSessionId(QUrl("https://h/r/other/s1")), std::nullopt);
  EXPECT_TRUE(LiveReportLinks::sameSchemeAndHost(QUrl("https://API.velto.test:9/x"), kAPI));
  EXPECT_FALSE(LiveReportLinks::sameSchemeAndHost(QUrl("http://api.velto.test/x"), kAPI));
  EXPECT_FALSE(LiveReportLinks::sameSchemeAndHost(QUrl("https://api.velto.test/x"), "::"));
}

TEST(H5PanelPlacementTest, RequestedSessionAgainstTheOneOnScreen) {
  using P = H5PanelPlacement;
  const std::optional<QString> none;
  const QString composed = QString::fromUtf8("caf\u00e9");
  const QString decomposed = QString::fromUtf8("cafe\u0301");
  struct Case {
    std::optional<QString> requested, current;
    P expected;
  };
  const Case cases[] = {
      {"a", none, {"a", P::Place::background}},
      {"a", "a", {"a", P::Place::foreground}},
      {"a", "b", {"a", P::Place::background}},
      {"", "b", {"b", P::Place::foreground}},
      {none, "b", {"b", P::Place::foreground}},
      {"", none, {none, P::Place::foreground}},
      {none, none, {none, P::Place::foreground}},
      {composed, decomposed, {composed, P::Place::foreground}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        (c.requested.value_or("<none>") + "/" + c.current.value_or("<none>")).toStdString());
    EXPECT_EQ(P::decide(c.requested, c.current), c.expected);
  }
}

TEST(PageInjectionTest, APIOriginTokenLogAndLiterals) {
  using namespace PageInjection;
  EXPECT_EQ(apiOrigin("https://API.velto.test:443/base/path"), QString("https://api.velto.test"));
  EXPECT_EQ(apiOrigin("http://h.test:8080"), QString("http://h.test:8080"));
  EXPECT_EQ(apiOrigin("http://h.test:80/"), QString("http://h.test"));
  EXPECT_EQ(apiOrigin("https://h.test:80"), QString("https://h.test:80"));
  EXPECT_EQ(apiOrigin("/just/a/path"), std::nullopt);
  EXPECT_EQ(apiOrigin(""), std::nullopt);

  EXPECT_EQ(tokenLogDescription(std::nullopt), "nil");
  EXPECT_EQ(tokenLogDescription(QString()), "nil");
  EXPECT_EQ(tokenLogDescription(QStringLiteral("abcd")), "len=4");

  EXPECT_EQ(jsonLiteral(QStringLiteral("a\"b</script>/")), "\"a\\\"b</script>/\"");
  EXPECT_EQ(jsonLiteral(QStringList{"x", "y"}), "[\"x\",\"y\"]");
  EXPECT_EQ(tokenKeys().size(), 9);

  const QString prefill = tokenPrefillScript("tok\"en", {"https://kzq.velto.test"}, "h5");
  EXPECT_TRUE(prefill.contains("var t=\"tok\\\"en\";"));
  EXPECT_TRUE(prefill.contains("if(window.top!==window)return;"));
  EXPECT_EQ(tokenOrigins(testHosts()),
            (QStringList{"https://firm.velto.test", "https://kzq.velto.test"}));
  EXPECT_EQ(identityOrigins(testHosts()),
            (QStringList{"https://docs.velto.test", "https://kzq.velto.test"}));
}

TEST(PageInjectionTest, ScriptsAreGivenOnlyToPagesTheirAddressTrusts) {
  using namespace PageInjection;
  const PanelHosts hosts = testHosts();
  const std::optional<QString> token = QStringLiteral("T");
  struct Case {
    const char* page;
    bool prefill;
    bool identity;
  };
  const Case cases[] = {
      {"https://firm.velto.test/r", true, false},
      {"https://kzq.velto.test/", true, true},
      {"https://docs.velto.test/", false, true},
      {"https://firm.velto.test:8443/", false, false},
      {"http://kzq.velto.test/", false, false},
      {"https://u@kzq.velto.test/", false, false},
      {"https://a.docs.velto.test/", false, false},
      {"https://api.velto.test/r/live/s", false, false},
      {nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page ? c.page : "no page");
    EXPECT_EQ(prefillScriptFor(url(c.page), token, hosts, "l").has_value(), c.prefill);
    EXPECT_EQ(identityScriptFor(url(c.page), token, std::nullopt, {}, hosts).has_value(),
              c.identity);
  }
  EXPECT_FALSE(prefillScriptFor(url("https://firm.velto.test/"), QString(), hosts, "l"));
  EXPECT_FALSE(prefillScriptFor(url("https://firm.velto.test/"), std::nullopt, hosts, "l"));
  EXPECT_TRUE(
      identityScriptFor(url("https://docs.velto.test/"), std::nullopt, std::nullopt, {}, hosts)
          ->contains("appVersion:\"0.0.0\""));
}

TEST(DeploymentHostListsTest, FileDefaultsAndEnvironmentOverrides) {
  const QByteArray file = R"({"reportHosts": [" KZQ.velto.test ", "a.velto.test", ""],
    "platformHomeHost": "kzq.velto.test", "ownAppHosts": ["docs.velto.test"],
    "cloudConsoleSuffixes": [".c.test"]})";
  const DeploymentHostLists fromFile = DeploymentHostLists::resolve({}, file);
  EXPECT_EQ(fromFile.reportHosts, (QStringList{"kzq.velto.test", "a.velto.test"}));
  EXPECT_EQ(fromFile.platformHomeHost, "kzq.velto.test");
  EXPECT_EQ(fromFile.ownAppHosts, QStringList{"docs.velto.test"});
  QProcessEnvironment environment;
  environment.insert("VELTO_REPORT_HOSTS", "x.test,Y.test");
  environment.insert("VELTO_PLATFORM_HOME_HOST", "x.test");
  const DeploymentHostLists overridden = DeploymentHostLists::resolve(environment, file);
  EXPECT_EQ(overridden.reportHosts, (QStringList{"x.test", "y.test"}));
  EXPECT_EQ(overridden.platformHomeHost, "x.test");
  EXPECT_EQ(overridden.cloudConsoleSuffixes, QStringList{".c.test"});

  // The shipped lists: eight report hosts with the home among them, four own hosts, two suffixes.
  const DeploymentHostLists shipped = DeploymentHostLists::current();
  EXPECT_EQ(shipped.reportHosts.size(), 8);
  EXPECT_TRUE(shipped.reportHosts.contains(shipped.platformHomeHost));
  EXPECT_EQ(shipped.ownAppHosts.size(), 4);
  EXPECT_EQ(shipped.cloudConsoleSuffixes.size(), 2);
  const PanelHosts hosts = PanelHosts::fromDeployment(shipped);
  EXPECT_EQ(hosts.cloudConsoleSuffixes.size(), 2);
}

}  // namespace
