// The embedded web panel's credential rules and the report windows' address rules and pairing
// approval, against the fake service over loopback.
#include "platform/DeploymentWebPanelSettings.h"
#include "support/ClosedPort.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/host/PanelHosts.h"
#include "web/panels/ReportWindow.h"
#include "web/panels/WebPanelCredentials.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace WebPanelCredentials;

PanelHosts webPanelHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {QStringLiteral("kzq.velto.test"), QStringLiteral("firm.velto.test")};
  hosts.platformHomeHost = QStringLiteral("kzq.velto.test");
  hosts.ownAppHosts = {QStringLiteral("docs.velto.test")};
  return hosts;
}

TEST(WebPanelCredentialsTest, HostsMatchWholeLabelsOnly) {
  struct Case {
    const char* host;
    const char* domain;
    bool within;
  };
  const Case cases[] = {
      {"velto.cn", "velto.cn", true},
      {"docs.velto.cn", "velto.cn", true},
      {"DOCS.Velto.CN", ".velto.cn", true},
      {"evilvelto.cn", "velto.cn", false},
      {"velto.cn.evil.test", "velto.cn", false},
      {"notlark.test", "lark.test", false},
      {"", "velto.cn", false},
      {"velto.cn", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostWithin(QString::fromUtf8(c.host), QString::fromUtf8(c.domain)), c.within)
        << c.host << " in " << c.domain;
  EXPECT_TRUE(domainHasLabel(".kzq.velto.cn", "kzq"));
  EXPECT_FALSE(domainHasLabel(".mykzq.velto.cn", "kzq"));
}

TEST(WebPanelCredentialsTest, TheDeviceCookieNeverGoesToAOneLabelDomain) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  struct Case {
    const char* host;
    const char* domain;
  };
  const Case cases[] = {
      {"docs.velto.cn", ".velto.cn"}, {"a.b.velto.cn", ".b.velto.cn"},
      {"velto.com", "velto.com"},  // ".com" would reach every site under it
      {"localhost", "localhost"},     {"Docs.Velto.CN", ".velto.cn"},
  };
  for (const Case& c : cases) {
    const auto cookie = deviceTokenCookie("DT", QString::fromUtf8(c.host), now);
    ASSERT_TRUE(cookie) << c.host;
    EXPECT_EQ(cookie->domain(), QString::fromUtf8(c.domain)) << c.host;
    EXPECT_EQ(cookie->name(), "velto_token");
    EXPECT_EQ(cookie->value(), "DT");
    EXPECT_TRUE(cookie->isSecure());
    EXPECT_FALSE(cookie->isHttpOnly());
    EXPECT_EQ(cookie->path(), "/");
    EXPECT_EQ(cookie->expirationDate(), now.addSecs(86400));
  }
  EXPECT_FALSE(deviceTokenCookie("", "docs.velto.cn", now));
  EXPECT_FALSE(deviceTokenCookie("DT", "", now));
  EXPECT_EQ(cookieOrigin(*deviceTokenCookie("DT", "docs.velto.cn", now)).toString(),
            "https://velto.cn");
}

TEST(WebPanelCredentialsTest, PlatformCookiesComeInOrderForTheServiceDomainOnly) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  const QList<QNetworkCookie> cookies = platformCookies("KT", ".velto.cn", now);
  ASSERT_EQ(cookies.size(), 3);
  const QList<std::pair<QByteArray, QByteArray>> expected{
      {"Authorization", "Bearer KT"}, {"access_token", "KT"}, {"token", "KT"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cookies[i].name(), expected[i].first);
    EXPECT_EQ(cookies[i].value(), expected[i].second);
    EXPECT_EQ(cookies[i].domain(), ".velto.cn");
    EXPECT_TRUE(cookies[i].isSecure());
    EXPECT_EQ(cookies[i].expirationDate(), now.addSecs(7200));
  }
  EXPECT_EQ(platformCookies("KT", "velto.cn", now).value(0).domain(), ".velto.cn");
  EXPECT_TRUE(platformCookies("KT", ".cn", now).isEmpty());
  EXPECT_TRUE(platformCookies("", ".velto.cn", now).isEmpty());
}

TEST(WebPanelCredentialsTest, EachPageIsLoadedWithWhatItsHostMayReceive) {
  const PanelHosts hosts = webPanelHosts();
  struct Case {
    const char* url;
    std::optional<QString> token;
    LoadRoute route;
  };
  const Case cases[] = {
      {"https://firm.velto.test/a", QStringLiteral("KT"), LoadRoute::platform},
      {"https://kzq.velto.test/a", QStringLiteral("KT"), LoadRoute::platform},
      {"https://firm.velto.test/a", QStringLiteral(""), LoadRoute::bare},
      {"https://firm.velto.test/a", std::nullopt, LoadRoute::bare},
      {"https://kzq.velto.test/a", QStringLiteral(""), LoadRoute::deviceToken},
      {"https://docs.velto.test/a", QStringLiteral("KT"), LoadRoute::deviceToken},
      {"https://docs.velto.test:8443/a", std::nullopt, LoadRoute::bare},
      {"http://docs.velto.test/a", std::nullopt, LoadRoute::bare},
      {"https://firm.velto.test:8443/a", QStringLiteral("KT"), LoadRoute::bare},
      {"https://example.com/a", QStringLiteral("KT"), LoadRoute::bare},
  };
  for (const Case& c : cases)
    EXPECT_EQ(loadRoute(QUrl(QString::fromUtf8(c.url)), c.token, hosts), c.route) << c.url;
}

TEST(WebPanelCredentialsTest, OnlyClickedLinksOfTheSameOriginAreReissued) {
  const PanelHosts hosts = webPanelHosts();
  const QUrl shown("https://docs.velto.test/page");
  const std::optional<QString> token = QStringLiteral("DT");
  using NT = QWebEnginePage::NavigationType;
  struct Case {
    NT type;
    bool mainFrame;
    const char* target;
    std::optional<QString> token;
    bool reissue;
  };
  const Case cases[] = {
      {NT::NavigationTypeLinkClicked, true, "https://docs.velto.test/next", token, true},
      {NT::NavigationTypeFormSubmitted, true, "https://docs.velto.test/form", token, false},
      {NT::NavigationTypeLinkClicked, false, "https://docs.velto.test/next", token, false},
      {NT::NavigationTypeLinkClicked, true, "https://docs.velto.test:8443/x", token, false},
      {NT::NavigationTypeLinkClicked, true, "https://kzq.velto.test/x", token, false},
      {NT::NavigationTypeLinkClicked, true, "https://firm.velto.test/x", token, false},
      {NT::NavigationTypeLinkClicked, true, "https://docs.velto.test/next", std::nullopt, false},
      {NT::NavigationTypeLinkClicked, true, "https://docs.velto.test/next", QString(), false},
      {NT::NavigationTypeTyped, true, "https://docs.velto.test/next", token, false},
      {NT::NavigationTypeRedirect, true, "https://docs.velto.test/next", token, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shouldReissueWithDeviceToken(c.type, c.mainFrame, QUrl(QString::fromUtf8(c.target)),
                                           shown, c.token, hosts),
              c.reissue)
        << c.target << " type " << int(c.type);
  EXPECT_EQ(navigationTypeNumber(NT::NavigationTypeLinkClicked), 0);
  EXPECT_EQ(navigationTypeNumber(NT::NavigationTypeFormSubmitted), 1);
  EXPECT_EQ(navigationTypeNumber(NT::NavigationTypeBackForward), 2);
  EXPECT_EQ(navigationTypeNumber(NT::NavigationTypeReload), 3);
  EXPECT_EQ(navigationTypeNumber(NT::NavigationTypeTyped), -1);
}

TEST(WebPanelCredentialsTest, DiagnosticsShowLengthsNeverValues) {
  QNetworkCookie a("access_token", "secret-1");
  a.setDomain(".kzq.velto.cn");
  QNetworkCookie b("velto_token", "");
  b.setDomain(".velto.cn");
  QNetworkCookie c("other", "x");
  c.setDomain(".mykzq.example");
  EXPECT_EQ(cookieListing({a, b, c}, {"velto", "kzq"}),
            "🍪 kzq cookies (2): access_token=len=8, velto_token=nil");
  EXPECT_EQ(cookieListing({c}, {"velto", "kzq"}), "🍪 kzq cookies (0): ");
  EXPECT_EQ(sanitizedConsoleLine("token=abc123 and abc123", {QStringLiteral("abc123"), {}}),
            "token=len=6 and len=6");
  EXPECT_EQ(sanitizedConsoleLine(QString(1500, u'x'), {}).size(), 1001);
}

TEST(WebPanelSettingsTest, DeploymentDefaultsAndOverrides) {
  const QByteArray file =
      R"({"reportWindowInViewHosts":["Velto.cn"," feishu.cn"],"serviceCookieDomain":".velto.cn",
          "platformCookieDomainWords":["velto","kzq"],"webPanelDebugTenantCode":"517294",
          "ownWebDomain":"velto.cn","draftStorageBaseURL":" https://KZQ.velto.cn/Store "})";
  const DeploymentWebPanelSettings shipped =
      DeploymentWebPanelSettings::resolve(QProcessEnvironment(), file);
  EXPECT_EQ(shipped.reportWindowInViewHosts, (QStringList{"velto.cn", "feishu.cn"}));
  EXPECT_EQ(shipped.serviceCookieDomain, ".velto.cn");
  EXPECT_EQ(shipped.platformCookieDomainWords, (QStringList{"velto", "kzq"}));
  EXPECT_EQ(shipped.debugTenantCode, "517294");
  EXPECT_EQ(shipped.ownWebDomain, "velto.cn");
  // An address keeps its case: its path is the service's.
  EXPECT_EQ(shipped.draftStorageBaseURL, "https://KZQ.velto.cn/Store");
  EXPECT_EQ(DeploymentWebPanelSettings::resolve(QProcessEnvironment(), "{}").draftStorageBaseURL,
            "");
  QProcessEnvironment environment;
  environment.insert("VELTO_REPORT_WINDOW_HOSTS", "a.test,b.test");
  environment.insert("VELTO_SERVICE_COOKIE_DOMAIN", ".other.test");
  environment.insert("VELTO_DRAFT_STORAGE_BASE_URL", "http://127.0.0.1:9");
  const DeploymentWebPanelSettings overridden =
      DeploymentWebPanelSettings::resolve(environment, file);
  EXPECT_EQ(overridden.draftStorageBaseURL, "http://127.0.0.1:9");
  EXPECT_EQ(overridden.reportWindowInViewHosts, (QStringList{"a.test", "b.test"}));
  EXPECT_EQ(overridden.serviceCookieDomain, ".other.test");
  EXPECT_FALSE(DeploymentWebPanelSettings::current().reportWindowInViewHosts.isEmpty());
}

TEST(ReportWindowRulesTest, ReportIdsLinksAndTheDeviceTokenGate) {
  const QString api = QStringLiteral("https://api.velto.test");
  EXPECT_EQ(ReportWindows::reportId(QUrl("https://api.velto.test/r/abc123")), "abc123");
  EXPECT_EQ(ReportWindows::reportId(QUrl("https://api.velto.test/r/live/s1")), "live");
  EXPECT_EQ(ReportWindows::reportId(QUrl("https://api.velto.test/solo")), "/solo");
  EXPECT_TRUE(ReportWindows::isReportLink(QUrl("https://API.velto.test/r/x"), api));
  // Routing skips scheme and port; the device token does not.
  EXPECT_TRUE(ReportWindows::isReportLink(QUrl("http://api.velto.test:8080/r/x"), api));
  EXPECT_FALSE(ReportWindows::receivesDeviceToken(QUrl("http://api.velto.test:8080/r/x"), api));
  EXPECT_FALSE(ReportWindows::receivesDeviceToken(QUrl("https://api.velto.test:8443/r/x"), api));
  EXPECT_TRUE(ReportWindows::receivesDeviceToken(QUrl("https://api.velto.test:443/r/x"), api));
  EXPECT_FALSE(ReportWindows::isReportLink(QUrl("https://api.velto.test/report/x"), api));
  EXPECT_FALSE(ReportWindows::isReportLink(QUrl("https://api.velto.test.evil/r/x"), api));
  EXPECT_FALSE(ReportWindows::isReportLink(QUrl("https://api.velto.test/r/x"), "not a url"));
}

class ReportPairingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }
  // The windows' notifications, recorded.
  struct Notices : ReportWindowNotifications {
    explicit Notices(QStringList& notices) : notices(notices) {}
    void notify(const QString& text) override { notices << text; }
    QStringList& notices;
  };

  std::unique_ptr<ReportWindows> make(const QString& base) {
    ReportWindowEnvironment env;
    env.network = &network;
    env.apiBaseURL = [base] { return base; };
    env.applyCommonHeaders = [](QNetworkRequest& request) {
      request.setRawHeader("Authorization", "Bearer DT");
    };
    auto windows = std::make_unique<ReportWindows>(env);
    windows->neighbours().notifications.bind(std::make_shared<Notices>(notices));
    return windows;
  }

  FakeService service;
  QNetworkAccessManager network;
  QStringList notices;
};

TEST_F(ReportPairingTest, TheOutcomeIsNotifiedWithItsOwnTexts) {
  struct Case {
    FakeReply reply;
    const char* notice;
  };
  const Case cases[] = {
      {FakeReply::raw(200, "not json"), "已确认，请回到浏览器查看"},
      {FakeReply::json(QJsonObject{{"msg", "配对码已过期"}}, 403), "配对码已过期"},
      {FakeReply::raw(500, ""), "确认失败"},
  };
  const auto reports = make(service.baseURL());
  for (const Case& c : cases) {
    notices.clear();
    service.on("POST", "/r/pair/AB 12/approve", c.reply);
    reports->approvePairing(QStringLiteral("AB 12"));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); })) << c.notice;
    EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)});
  }
  const QList<RecordedRequest> sent = service.requests();
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/r/pair/AB 12/approve");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer DT");
  EXPECT_TRUE(sent[0].body.isEmpty());
}

TEST_F(ReportPairingTest, NoNetworkAndRefusedCodes) {
  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());
  const auto offline = make(base);
  offline->approvePairing(QStringLiteral("AB12"));
  ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
  EXPECT_EQ(notices, QStringList{"确认失败，请检查网络"});

  LogCapture log(QStringLiteral("Report"));
  const auto reports = make(service.baseURL());
  for (const char* code : {"", ".", "..", "a/b"}) reports->approvePairing(QString::fromUtf8(code));
  EXPECT_EQ(log.messages().count("reportauth URL 非法"), 4);
  EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
