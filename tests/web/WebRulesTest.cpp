// The web layer's plain rules, without a web engine.
#include "web/BridgeMessage.h"
#include "web/DesignWebNavTarget.h"
#include "web/EmbeddedLoadClock.h"
#include "web/EmbeddedWebSite.h"
#include "web/IdentityScript.h"
#include "web/LiveReportLinks.h"
#include "web/PersonaRoute.h"
#include "web/WebOrigin.h"
#include "web/WebOriginStorage.h"
#include "web/WebTheme.h"
#include "web/host/EmbeddedWebHost.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(WebOrigin, OriginTextAndSameOrigin) {
  EXPECT_EQ(webOrigin(QUrl("HTTPS://Design.Velto.Test/x")), "https://design.velto.test");
  EXPECT_EQ(webOrigin(QUrl("https://a.test:443/")), "https://a.test");
  EXPECT_EQ(webOrigin(QUrl("https://a.test:8443/")), "https://a.test:8443");
  EXPECT_EQ(webOrigin(QUrl("http://a.test:80/")), "http://a.test");
  EXPECT_EQ(webOrigin(QUrl("//a.test/")), "https://a.test");

  const QUrl base("https://design.velto.test");
  struct Case {
    const char* url;
    bool same;
  } cases[] = {
      {"https://design.velto.test/any?x=1", true},
      {"https://DESIGN.velto.test:443/", true},
      {"https://design.velto.test:8443/", false},  // the port counts
      {"http://design.velto.test/", false},
      {"https://other.velto.test/", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSameHTTPSOrigin(QUrl(c.url), base), c.same) << c.url;
  EXPECT_TRUE(isSameHTTPSOrigin(QUrl("https://a.test:8443/p"), QUrl("https://a.test:8443")));
}

TEST(BridgeMessage, DecodesOnlyTheEnvelopeShape) {
  struct Case {
    QJsonValue body;
    bool ok;
  } cases[] = {
      {QJsonValue(QJsonObject{{"v", 1}, {"type", "auth.request"}}), false},  // not a string
      {QJsonValue("{\"v\":2,\"type\":\"auth.request\"}"), false},
      {QJsonValue("{\"v\":1,\"type\":\"\"}"), false},
      {QJsonValue("{\"v\":\"1\",\"type\":\"x\"}"), false},
      {QJsonValue("[1]"), false},
      {QJsonValue("not json"), false},
      {QJsonValue("{\"v\":1,\"type\":\"auth.request\"}"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBridgeMessage(c.body).has_value(), c.ok);

  const auto request = decodeBridgeMessage(QJsonValue(
      "{\"v\":1,\"id\":7,\"type\":\"nav.result\",\"payload\":{\"ok\":true,\"n\":5,\"f\":2.5,"
      "\"s\":\"a/b\",\"list\":[1],\"o\":{},\"z\":null}}"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "");
  EXPECT_EQ(request->payload,
            (QMap<QString, QString>{{"ok", "true"}, {"n", "5"}, {"f", "2.5"}, {"s", "a/b"}}));
}

TEST(BridgeMessage, PushScriptCarriesOneSortedJSONString) {
  const QString script =
      pushToPageScript("c-1", "theme.changed", QJsonObject{{"mode", "dark"}, {"accent", "#fff"}});
  EXPECT_TRUE(script.contains(
      R"(w.receive("{\"id\":\"c-1\",\"payload\":{\"accent\":\"#fff\",\"mode\":\"dark\"},\"type\":\"theme.changed\",\"v\":1}");)"));
  EXPECT_EQ(jsonStringLiteral("a/b\"c"), R"("a/b\"c")");
}

TEST(DesignWebNavTarget, EmptinessAndPayload) {
  DesignWebNavTarget target;
  target.id = "x";
  target.resultIndex = 2;
  EXPECT_TRUE(target.isEmpty());
  target.taskId = "t";
  EXPECT_FALSE(target.isEmpty());
  EXPECT_EQ(target.payload(),
            (QMap<QString, QString>{{"id", "x"}, {"taskId", "t"}, {"resultIndex", "2"}}));
  target.resultIndex = -1;
  EXPECT_FALSE(target.payload().contains("resultIndex"));
  EXPECT_EQ(designNavEntryRawValue(DesignNavEntry::assetLibrary), "asset_library");
}

TEST(IdentityScript, GatesOnOriginAndWritesLegacyKeysOnlyWhenAsked) {
  IdentityScriptInput input;
  input.token = "tok";
  input.tenant = "acme";
  input.appVersion = "1.0";
  input.capabilities = {"auth.request"};
  EXPECT_FALSE(buildIdentityScript(input));
  input.origin = "https://design.velto.test";
  const QString plain = *buildIdentityScript(input);
  EXPECT_TRUE(
      plain.contains(R"(if (window.location.origin !== "https://design.velto.test") return;)"));
  EXPECT_TRUE(plain.contains("landing: null"));
  EXPECT_TRUE(plain.contains("tenantId: \"\""));
  EXPECT_FALSE(plain.contains("localStorage"));
  input.writesLegacyLocalStorage = true;
  DesignWebNavTarget landing;
  landing.page = "home";
  input.landing = landing;
  const QString legacy = *buildIdentityScript(input);
  EXPECT_TRUE(legacy.contains("localStorage"));
  EXPECT_TRUE(legacy.contains(R"(landing: {"page":"home"})"));
}

// A sign-out marks the profile; the next start removes the page storage files, whose log
// still holds removed values, before any page opens them.
TEST(WebOriginStorage, TheMarkedProfileLosesItsPageStorageFilesAtTheNextStart) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString log = root.filePath("storage/Local Storage/leveldb/000003.log");
  const auto writeLog = [&] {
    QDir().mkpath(QFileInfo(log).path());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("device_token demo-token");
  };
  writeLog();
  QDir().mkpath(root.filePath("storage/Session Storage"));
  QDir().mkpath(root.filePath("storage/IndexedDB"));
  EXPECT_FALSE(WebOriginStorage::wipeIfAsked(root.path()));
  EXPECT_TRUE(QFileInfo::exists(log));

  WebOriginStorage::wipeAtNextStart(root.path());
  EXPECT_TRUE(WebOriginStorage::wipeIfAsked(root.path()));
  EXPECT_FALSE(QFileInfo::exists(root.filePath("storage/Local Storage")));
  EXPECT_FALSE(QFileInfo::exists(root.filePath("storage/Session Storage")));
  EXPECT_TRUE(QFileInfo::exists(root.filePath("storage/IndexedDB")));
  EXPECT_FALSE(WebOriginStorage::wipeIfAsked(root.path())) << "the mark goes with the wipe";
}

TEST(WebTheme, CssColorsAndJson) {
  EXPECT_EQ(cssColor(QColor(255, 0, 16)), "#ff0010");
  EXPECT_EQ(cssColor(QColor(0, 0, 0, 128)), "rgba(0, 0, 0, 0.502)");
  EXPECT_EQ(cssColor(QColor()), std::nullopt);
  DesignWebTheme theme{"dark", {{"pageBg", "#000000"}, {"stray", "#fff"}}};
  EXPECT_EQ(theme.jsonText(), R"({"colors":{"pageBg":"#000000"},"mode":"dark"})");
}

TEST(EmbeddedLoadClock, LinesForColdWarmAndUncommitted) {
  EmbeddedLoadClock clock;
  EXPECT_EQ(clock.finish(), std::nullopt);
  clock.start(true, "prewarm");
  clock.markCommitted();
  const auto first = clock.current()->committedMs;
  clock.markCommitted();
  EXPECT_EQ(clock.current()->committedMs, first);
  EXPECT_TRUE(clock.finish()->startsWith("首屏计时 冷 reason=prewarm commit="));
  clock.start(false, "show");
  EXPECT_TRUE(clock.finish()->contains("热 reason=show commit=? finish="));
  EXPECT_EQ(clock.finish(), std::nullopt);
}

TEST(EmbeddedWebHost, LinkDomainsAndDownloadNames) {
  const QStringList domains = {"velto.cn", "feishu.cn"};
  EXPECT_TRUE(EmbeddedWebHost::isTrustedLinkHost("velto.cn", domains));
  EXPECT_TRUE(EmbeddedWebHost::isTrustedLinkHost("Docs.Feishu.CN", domains));
  EXPECT_FALSE(EmbeddedWebHost::isTrustedLinkHost("evilvelto.cn", domains));
  EXPECT_EQ(EmbeddedWebHost::safeDownloadName("../../etc/passwd"), "passwd");
  EXPECT_EQ(EmbeddedWebHost::safeDownloadName("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(EmbeddedWebHost::safeDownloadName("..."), "download");
  EXPECT_EQ(EmbeddedWebHost::safeDownloadName(""), "download");
}

// Unbound, the link and download checks count someone as signed in, the settings page nobody.
TEST(EmbeddedWebHost, TheTwoSignInQuestionsKeepTheirOwnRuleUnbound) {
  const EmbeddedWebNeighbours neighbours;
  EXPECT_TRUE(neighbours.appState->isAuthenticated());
  EXPECT_FALSE(neighbours.settingsSignIn->isAuthenticated());
  EXPECT_FALSE(neighbours.appState.isBound());
  EXPECT_FALSE(neighbours.settingsSignIn.isBound());
}

TEST(PersonaRoute, SamePathAndEveryItemOfTheRoute) {
  const struct {
    const char* location;
    const char* route;
    bool matches;
  } cases[] = {
      {"/persona/p1?tab=chat&x=1", "/persona/p1?tab=chat", true},
      {"/persona/p1?x=1", "/persona/p1?tab=chat", false},
      {"/persona/p1?tab=tasks", "/persona/p1?tab=chat", false},
      {"/persona/p2?tab=chat", "/persona/p1?tab=chat", false},
      {"/persona/p1?flag", "/persona/p1?flag", true},
      {"/persona/p1?name=%E5%88%86", "/persona/p1?name=\xE5\x88\x86", true},
      // The bare persona page is on its default tab, or it did not switch.
      {"/persona", "/persona", true},
      {"/persona?tab=tasks", "/persona", true},
      {"/persona?tab=chat", "/persona", false},
      {"/persona?tab=chat", "/persona?tab=chat", true},
      {"/persona?tab=tasks&matter=7&x=1", "/persona?tab=tasks&matter=7", true},
      {"/persona?tab=tasks", "/persona?tab=tasks&matter=7", false},
      {"/other", "/persona", false},
      {"/persona?tab=talk", "/persona?tab=talk#top", true},
      {"/persona?tab", "/persona", true},
      {"/persona?x=1&tab=chat", "/persona", false},
      {"/persona?tab=talk", "/persona?", true},
      {"/persona", "/persona?", true},
      {"/persona/p1?x=1", "/persona/p1", true},
      {"", "/persona", false},
      {"/persona", "http://[bad", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(personaRouteMatches(QString::fromUtf8(c.location), QString::fromUtf8(c.route)),
              c.matches)
        << c.location << " / " << c.route;
}

TEST(LiveReportLinks, ReportAddresses) {
  const QString base = QStringLiteral("https://api.velto.test");
  EXPECT_TRUE(LiveReportLinks::sameSchemeAndHost(QUrl("https://API.Velto.test:8443/x"), base));
  EXPECT_FALSE(LiveReportLinks::sameSchemeAndHost(QUrl("http://api.velto.test/x"), base));
  EXPECT_FALSE(LiveReportLinks::sameSchemeAndHost(QUrl("https://api.velto.test/x"), "::"));
  const struct {
    const char* url;
    bool isShort;
  } cases[] = {
      {"https://api.velto.test/r/abcd1234", true},
      {"https://api.velto.test/r/abcd_-EF12345678", true},
      {"https://api.velto.test/r/abcd123", false},
      {"https://api.velto.test/r/abcdefgh123456789", false},
      {"https://api.velto.test/r/abcd.1234", false},
      {"https://api.velto.test/r/abcd1234/x", false},
      {"https://other.velto.test/r/abcd1234", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LiveReportLinks::isShortReportURL(QUrl(c.url), base), c.isShort) << c.url;
  EXPECT_EQ(LiveReportLinks::liveReportSessionId(QUrl("https://h/r/live")), QString());
  EXPECT_EQ(LiveReportLinks::liveReportSessionId(QUrl("https://h/r/live/s1/x")), "s1");
  EXPECT_EQ(LiveReportLinks::liveReportSessionId(QUrl("https://h/r/other/s1")), std::nullopt);
}

TEST(LiveReportLinks, IdsMessagesAndHandOff) {
  const QString longest(64, QLatin1Char('a'));
  EXPECT_EQ(LiveReportLinks::reportIds(QJsonArray{"a", longest}), (QStringList{"a", longest}));
  for (const QJsonValue& bad :
       {QJsonValue(QJsonArray{"a", 1}), QJsonValue(QJsonArray{""}),
        QJsonValue(QJsonArray{longest + "a"}), QJsonValue(QJsonArray{"a b"}),
        QJsonValue(QJsonArray{}), QJsonValue("a")})
    EXPECT_EQ(LiveReportLinks::reportIds(bad), std::nullopt);

  const auto message = LiveReportLinks::parseLiveMessage(
      QJsonObject{{"action", "handoff"}, {"reportIds", QJsonArray{"r1", "r2"}}});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->action, LiveReportLinks::LiveAction::handoff);
  EXPECT_EQ(message->reportIds, (QStringList{"r1", "r2"}));
  EXPECT_FALSE(LiveReportLinks::parseLiveMessage(
      QJsonObject{{"action", "share"}, {"reportIds", QJsonArray{"r1"}}}));
  EXPECT_FALSE(LiveReportLinks::parseLiveMessage(QJsonObject{{"action", "publish"}}));
  EXPECT_EQ(LiveReportLinks::publishText({"r1", "r2"}), "把报告 r1,r2 做成分享页");

  EXPECT_EQ(LiveReportLinks::handoffURL(QJsonArray{"a"}, QStringLiteral(" \t ")), std::nullopt);
  EXPECT_EQ(LiveReportLinks::handoffURL(QJsonArray{"a"}, std::nullopt), std::nullopt);
  EXPECT_EQ(LiveReportLinks::handoffURL(QJsonArray{"a b"}, QStringLiteral("s1")), std::nullopt);
  const std::optional<QUrl> link =
      LiveReportLinks::handoffURL(QJsonArray{"a", "b"}, QStringLiteral(" s 1&x\t"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme(), "velto");
  EXPECT_EQ(link->host(), "handoff");
  const QUrlQuery query(*link);
  EXPECT_EQ(query.queryItemValue("from", QUrl::FullyDecoded), "s 1&x");
  EXPECT_EQ(query.queryItemValue("reports"), "a,b");
  EXPECT_TRUE(link->toString().startsWith("velto://handoff?from="));
}

TEST(EmbeddedWebSite, TableOfSites) {
  const auto none = [] { return std::optional<QUrl>(); };
  const auto off = [] { return false; };
  EXPECT_EQ(EmbeddedWebSite::design(none, off).homePath, "/");
  EXPECT_TRUE(EmbeddedWebSite::design(none, off).declinesUnknownTypes);
  EXPECT_EQ(EmbeddedWebSite::projects(none, off).homePath, "/my");
  EXPECT_TRUE(EmbeddedWebSite::projects(none, off).accepts("chat.open"));
  EXPECT_FALSE(EmbeddedWebSite::design(none, off).accepts("chat.open"));
  EXPECT_EQ(EmbeddedWebSite::library(none, off).id, "velto");
  EXPECT_EQ(EmbeddedWebSite::documentChat(none, off).id, "velto");
  EXPECT_EQ(EmbeddedWebSite::settings(none, off).popupTitle, "Velto 设置");
  EXPECT_EQ(EmbeddedWebSite::parseBase(""), std::nullopt);
}
