// The side panel page bridge's plain rules: the action table, the reading of page messages,
// the reply and event scripts and the identity script's hosts.
#include "core/LoggedText.h"
#include "support/LogCapture.h"
#include "web/host/PanelHosts.h"
#include "web/sidepanel/SidePanelBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

PanelHosts bridgeHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {QStringLiteral("kzq.velto.test"), QStringLiteral("firm.velto.test")};
  hosts.platformHomeHost = QStringLiteral("kzq.velto.test");
  hosts.ownAppHosts = {QStringLiteral("docs.velto.test")};
  return hosts;
}

QJsonValue json(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(SidePanelBridgeRulesTest, AllowedActionsFollowTheKindAndTierTable) {
  using K = SidePanelKind;
  const QSet<QString> none;
  const QSet<QString> closeAndTitle{"close", "set_title"};
  struct Case {
    K kind;
    QSet<QString> ownReport;
    QSet<QString> ownApp;
  };
  const Case cases[] = {
      {K::report,
       {"close", "set_title", "send_message", "handoff"},
       {"close", "set_title", "send_message", "handoff", "auth.request"}},
      {K::web, closeAndTitle, {"close", "set_title", "send_message", "auth.request"}},
      {K::file, closeAndTitle, {"close", "set_title", "auth.request"}},
      {K::excel, closeAndTitle, {"close", "set_title", "auth.request"}},
      {K::cloudPC, closeAndTitle, {"close", "set_title", "auth.request"}},
  };
  for (const Case& c : cases) {
    const QString kind = SidePanelKinds::rawValue(c.kind);
    EXPECT_EQ(SidePanelBridge::allowedActions(c.kind, PanelOriginTier::ownReport), c.ownReport)
        << kind.toStdString();
    EXPECT_EQ(SidePanelBridge::allowedActions(c.kind, PanelOriginTier::ownApp), c.ownApp)
        << kind.toStdString();
    EXPECT_EQ(SidePanelBridge::allowedActions(c.kind, PanelOriginTier::thirdParty), none);
    EXPECT_EQ(SidePanelBridge::allowedActions(c.kind, PanelOriginTier::local), none);
  }
}

TEST(SidePanelBridgeRulesTest, PanelEnvelopesAreReadOrDroppedWithTheShapeWarning) {
  struct Case {
    const char* body;
    bool accepted;
    std::optional<QString> id;
  };
  const Case cases[] = {
      {R"({"v":1,"action":"close"})", true, std::nullopt},
      {R"({"channel":"veltoPanel","v":1,"action":"close","id":"a"})", true, QString("a")},
      {R"({"v":1,"action":"close","id":7})", true, QString("7")},
      {R"("{\"v\":1,\"action\":\"set_title\",\"id\":\"s\"}")", true, QString("s")},
      {R"({"channel":"other","v":1,"action":"close"})", false, std::nullopt},
      {R"({"v":true,"action":"close"})", false, std::nullopt},
      {R"({"v":"1","action":"close"})", false, std::nullopt},
      {R"({"v":2,"action":"close"})", false, std::nullopt},
      {R"({"v":1,"action":""})", false, std::nullopt},
      {R"({"v":1})", false, std::nullopt},
      {R"("not json")", false, std::nullopt},
      {R"([1])", false, std::nullopt},
  };
  for (const Case& c : cases) {
    LogCapture log(QStringLiteral("SidePanelBridge"));
    const auto request = SidePanelBridge::parseRequest("veltoPanel", json(c.body), QString("t4"));
    ASSERT_EQ(request.has_value(), c.accepted) << c.body;
    if (c.accepted) {
      EXPECT_EQ(request->id, c.id) << c.body;
      EXPECT_EQ(request->via, SidePanelBridge::Via::panel);
      EXPECT_TRUE(log.messages().isEmpty());
    } else {
      ASSERT_EQ(log.messages().size(), 1) << c.body;
      EXPECT_TRUE(log.messages().at(0).startsWith(
          "⚠️ tab t4 veltoPanel 消息形状不对，丢弃 body len="))
          << log.messages().at(0).toStdString();
    }
  }
  // The body in the warning is its length and tag: its values may be what the user typed.
  LogCapture log(QStringLiteral("SidePanelBridge"));
  SidePanelBridge::parseRequest("veltoPanel", QJsonValue(QString(300, u'x')), std::nullopt);
  EXPECT_EQ(log.messages(),
            QStringList{"⚠️ tab ? veltoPanel 消息形状不对，丢弃 body " +
                        LoggedText::typed(QString(300, u'x'))});
}

TEST(SidePanelBridgeRulesTest, AliasAndDesignMessagesBecomeTheirRequests) {
  const auto publish = SidePanelBridge::parseRequest(
      "veltoLive", json(R"({"action":"publish","reportIds":["a","b"]})"), QString("t1"));
  ASSERT_TRUE(publish);
  EXPECT_EQ(publish->action, "send_message");
  EXPECT_EQ(publish->payload.value("text").toString(), "把报告 a,b 做成分享页");
  EXPECT_EQ(publish->id, std::nullopt);
  EXPECT_EQ(SidePanelBridge::viaDescription(*publish), "alias(\"veltoLive\")");

  const auto handoff = SidePanelBridge::parseRequest(
      "veltoLive", json(R"({"action":"handoff","reportIds":["r_1"]})"), QString("t1"));
  ASSERT_TRUE(handoff);
  EXPECT_EQ(handoff->action, "handoff");
  EXPECT_EQ(handoff->payload.value("reportId").toArray(), QJsonArray{"r_1"});

  const auto close = SidePanelBridge::parseRequest("veltoH5Close", json("null"), QString("t1"));
  ASSERT_TRUE(close);
  EXPECT_EQ(close->action, "close");
  EXPECT_EQ(SidePanelBridge::viaDescription(*close), "alias(\"veltoH5Close\")");

  const auto auth = SidePanelBridge::parseRequest(
      "veltoNative", QJsonValue(R"({"v":1,"type":"auth.request","id":"n1"})"), QString("t1"));
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->via, SidePanelBridge::Via::design);
  EXPECT_EQ(auth->id, QString("n1"));
  EXPECT_EQ(auth->payload.value("reason").toString(), "missing");
  EXPECT_EQ(SidePanelBridge::viaDescription(*auth), "design");
  const auto expired = SidePanelBridge::parseRequest(
      "veltoNative", QJsonValue(R"({"v":1,"type":"auth.request","payload":{"reason":"expired"}})"),
      QString("t1"));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->id, std::nullopt);
  EXPECT_EQ(expired->payload.value("reason").toString(), "expired");

  LogCapture log(QStringLiteral("SidePanelBridge"));
  EXPECT_FALSE(SidePanelBridge::parseRequest(
      "veltoLive", json(R"({"action":"publish","reportIds":["a/b"]})"), QString("t2")));
  EXPECT_FALSE(SidePanelBridge::parseRequest(
      "veltoNative", QJsonValue(R"({"v":1,"type":"notify.show"})"), QString("t2")));
  EXPECT_FALSE(SidePanelBridge::parseRequest("veltoNative", json(R"({"v":1})"), QString("t2")));
  EXPECT_FALSE(SidePanelBridge::parseRequest("veltoOther", json(R"({"v":1})"), QString("t2")));
  EXPECT_EQ(log.messages(),
            (QStringList{"⚠️ tab t2 拒绝 veltoLive 消息：载荷不合法 body " +
                             LoggedText::typed(R"({"action":"publish","reportIds":["a/b"]})"),
                         "⚠️ tab t2 veltoNative notify.show 在面板里不支持（只认 "
                         "auth.request），不执行",
                         "⚠️ tab t2 veltoNative 消息形状不对，丢弃"}));
}

TEST(SidePanelBridgeRulesTest, ReplyAndEventScriptsCallThePageFunctions) {
  EXPECT_EQ(
      *SidePanelBridge::replyScript("7", true, QJsonObject{{"session_id", "s/1"}}, std::nullopt),
      "(function(r){var f=window.__veltoPanelReply;if(typeof f!=='function')return false;"
      "f(r);return true;})({\"data\":{\"session_id\":\"s/1\"},\"id\":\"7\",\"ok\":true});");
  EXPECT_EQ(*SidePanelBridge::replyScript("x", false, std::nullopt, QString("forbidden")),
            "(function(r){var f=window.__veltoPanelReply;if(typeof f!=='function')return false;"
            "f(r);return true;})({\"error\":\"forbidden\",\"id\":\"x\",\"ok\":false});");
  EXPECT_EQ(SidePanelBridge::eventScript("activated"),
            "(function(e){var f=window.__veltoPanelEvent;if(typeof f==='function')f(e);})("
            "{\"type\":\"activated\"});");
}

TEST(SidePanelBridgeRulesTest, IdentityScriptOnlyForPagesThatMayReceiveTheDeviceToken) {
  SidePanelBridgeEnvironment env;
  env.hosts = bridgeHosts();
  env.deviceToken = [] { return std::optional<QString>("dev-token"); };
  env.tenantCode = [] { return std::optional<QString>("acme"); };
  env.appVersion = "2.1.0";
  const SidePanelBridge bridge(env);
  for (const char* address : {"https://docs.velto.test/app", "https://kzq.velto.test/home"}) {
    const auto script = bridge.identityScript(QUrl(address));
    ASSERT_TRUE(script) << address;
    EXPECT_TRUE(script->contains("\"dev-token\"")) << address;
    EXPECT_TRUE(script->contains("\"auth.request\"")) << address;
    EXPECT_TRUE(script->contains("\"2.1.0\"")) << address;
  }
  for (const char* address :
       {"https://firm.velto.test/r", "https://docs.velto.test:8443/app", "http://docs.velto.test/",
        "https://api.velto.test/r/live/s1", "https://docs.velto.test.evil.test/"})
    EXPECT_EQ(bridge.identityScript(QUrl(address)), std::nullopt) << address;
}

}  // namespace
