// The settings bridge's gate: which bodies are settings messages, the identity a page must
// echo, the replay window, the page address rule, list arguments and the action table.
#include "settings/web/SettingsBridgeSession.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonValue text(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A valid subscribe padded with a filler string to exactly `bytes` UTF-8 bytes.
QJsonValue paddedTo(qsizetype bytes) {
  QJsonObject envelope{{"v", 1},
                       {"type", "settings.subscribe"},
                       {"payload", QJsonObject{{"schemaVersion", 1}}},
                       {"pad", ""}};
  const qsizetype base = text(envelope).toString().toUtf8().size();
  envelope.insert("pad", QString(bytes - base, QLatin1Char('x')));
  return text(envelope);
}

// The refusal's text, empty for an accepted request.
template <typename T>
QString refusalOf(const SettingsBridgeSession::Checked<T>& checked) {
  return checked.isOk() ? QString() : checked.error().text;
}

}  // namespace

TEST(SettingsBridgeSession, ParsesOnlyVersionOneSettingsEnvelopes) {
  const QJsonObject payload{{"schemaVersion", 1}, {"section", "about"}};
  struct Case {
    const char* name;
    QJsonValue body;
    bool parses;
  };
  const Case cases[] = {
      {"plain", text({{"v", 1}, {"type", "settings.get"}, {"payload", payload}}), true},
      {"v as 1.0", text({{"v", 1.0}, {"type", "settings.get"}, {"payload", payload}}), true},
      {"v true", text({{"v", true}, {"type", "settings.get"}, {"payload", payload}}), false},
      {"v 2", text({{"v", 2}, {"type", "settings.get"}, {"payload", payload}}), false},
      {"schemaVersion as text",
       text({{"v", 1}, {"type", "settings.get"}, {"payload", QJsonObject{{"schemaVersion", "1"}}}}),
       false},
      {"type without dot", text({{"v", 1}, {"type", "settings"}, {"payload", payload}}), false},
      {"upper-case type", text({{"v", 1}, {"type", "Settings.get"}, {"payload", payload}}), false},
      {"payload not object", text({{"v", 1}, {"type", "settings.get"}, {"payload", "x"}}), false},
      {"not a text", QJsonObject{{"v", 1}, {"type", "settings.get"}, {"payload", payload}}, false},
      {"not JSON", QStringLiteral("{\"v\":1,"), false},
      {"array", QStringLiteral("[1]"), false},
      {"empty object", QStringLiteral("{}"), false},
      {"exactly 128 KB", paddedTo(131072), true},
      {"one byte more", paddedTo(131073), false},
  };
  for (const Case& c : cases) {
    const auto parsed = SettingsBridgeSession::parseMessage(c.body);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
  }
  const auto parsed = SettingsBridgeSession::parseMessage(
      text({{"v", 1}, {"type", "settings.get"}, {"payload", payload}}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, "settings.get");
  EXPECT_EQ(parsed->second, payload);
}

TEST(SettingsBridgeSession, RequestsMustEchoTheIdentityOfTheCurrentPageSession) {
  SettingsBridgeSession session;
  EXPECT_EQ(session.host().size(), 36);
  EXPECT_EQ(session.host(), session.host().toUpper());

  const auto subscribe = session.validateRequest(
      "settings.subscribe", {{"requestId", "r1"}, {"pageSessionId", ""}, {"section", "general"}});
  ASSERT_TRUE(subscribe.isOk()) << refusalOf(subscribe).toStdString();
  EXPECT_EQ(subscribe.value(), session.page());
  const QJsonObject identity = session.identityJSON();
  EXPECT_EQ(identity, (QJsonObject{{"schemaVersion", 1},
                                   {"hostInstanceId", session.host()},
                                   {"pageSessionId", session.page()},
                                   {"contextEpoch", "0"}}));

  const auto with = [&identity](QJsonObject fields) {
    QJsonObject payload = identity;
    for (auto it = fields.begin(); it != fields.end(); ++it) payload.insert(it.key(), it.value());
    return payload;
  };
  const QString stale = QStringLiteral("设置身份或页面会话已过期，请重新载入");
  struct Case {
    const char* name;
    QString type;
    QJsonObject payload;
    QString failure;  // empty: accepted
  };
  const Case cases[] = {
      {"echoed", "settings.get", with({{"requestId", "r2"}}), {}},
      {"unknown section", "settings.get", with({{"requestId", "r3"}, {"section", "billing"}}),
       "未知设置分类"},
      {"epoch as number", "settings.get", with({{"requestId", "r4"}, {"contextEpoch", 0}}), stale},
      {"other host", "settings.get", with({{"requestId", "r5"}, {"hostInstanceId", "H"}}), stale},
      {"stale page on subscribe", "settings.subscribe",
       with({{"requestId", "r6"}, {"pageSessionId", "OLD"}}), stale},
      {"close without id", "settings.close", identity, {}},
      {"unsubscribe without id", "settings.unsubscribe", identity, "缺少有效 requestId"},
      {"id of 160 bytes", "settings.get", with({{"requestId", QString(160, 'a')}}), {}},
      {"id of 161 bytes", "settings.get", with({{"requestId", QString(161, 'b')}}),
       "缺少有效 requestId"},
      {"id as number", "settings.get", with({{"requestId", 7}}), "缺少有效 requestId"},
      {"replayed id", "settings.get", with({{"requestId", "r2"}}),
       "重复请求已拒绝，请刷新核对操作结果"},
  };
  for (const Case& c : cases) {
    const auto result = session.validateRequest(c.type, c.payload);
    EXPECT_EQ(refusalOf(result), c.failure) << c.name;
    EXPECT_EQ(result.isOk(), c.failure.isEmpty()) << c.name;
  }

  session.reset();
  EXPECT_EQ(session.identityJSON().value("contextEpoch"), "1");
  EXPECT_EQ(refusalOf(session.validateRequest("settings.get", with({{"requestId", "r9"}}))), stale);
}

TEST(SettingsBridgeSession, TheReplayWindowHoldsTheLast128IdsOfAPageSession) {
  SettingsBridgeSession session;
  ASSERT_TRUE(session.validateRequest("settings.subscribe", {{"requestId", "id-0"}}).isOk());
  const auto get = [&session](const QString& id) {
    QJsonObject payload = session.identityJSON();
    payload.insert("requestId", id);
    return session.validateRequest("settings.get", payload);
  };
  for (int i = 1; i <= 128; ++i) ASSERT_TRUE(get(QStringLiteral("id-%1").arg(i)).isOk()) << i;
  // 129 ids accepted: the first left the window, the second is still in it until one more id
  // (here the first, again) is accepted.
  EXPECT_FALSE(get("id-1").isOk());
  EXPECT_TRUE(get("id-0").isOk());
  EXPECT_TRUE(get("id-1").isOk());
  EXPECT_FALSE(get("id-128").isOk());

  // A fresh subscribe begins a new page session with an empty window.
  ASSERT_TRUE(session.validateRequest("settings.subscribe", {{"requestId", "id-5"}}).isOk());
  EXPECT_TRUE(get("id-6").isOk());
}

TEST(SettingsBridgeSession, OnlyTheSettingsPathOnTheServicesHttpsHostIsAllowed) {
  const QUrl base(QStringLiteral("https://www.velto.test"));
  struct Case {
    const char* page;
    const char* base;
    bool allowed;
  };
  const Case cases[] = {
      {"https://WWW.Velto.TEST/settings?section=about", "https://www.velto.test", true},
      {"https://www.velto.test:443/settings#x", "https://www.velto.test", true},
      {"https://www.velto.test/settings/", "https://www.velto.test", false},
      {"https://www.velto.test:8443/settings", "https://www.velto.test", false},
      {"http://www.velto.test/settings", "https://www.velto.test", false},
      {"https://www.velto.test/settings", "http://www.velto.test", false},
      {"https://evil.test/settings", "https://www.velto.test", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsBridgeSession::isAllowedPageURL(QUrl(c.page), QUrl(c.base)), c.allowed)
        << c.page << " on " << c.base;
  EXPECT_FALSE(SettingsBridgeSession::isAllowedPageURL(std::nullopt, base));
}

TEST(SettingsBridgeSession, ListArgumentsAndTheActionTable) {
  const auto list = SettingsBridgeSession::stringList(QJsonArray{"b", "a", "b"}, 3);
  ASSERT_TRUE(list.isOk());
  EXPECT_EQ(list.value(), (QStringList{"a", "b"}));
  for (const QJsonValue& bad :
       {QJsonValue(QJsonArray{"a", ""}), QJsonValue(QJsonArray{"a", "b", "c", "d"}),
        QJsonValue(QJsonArray{"a", 1}), QJsonValue("a"), QJsonValue(QJsonArray{QString(257, 'x')})})
    EXPECT_EQ(refusalOf(SettingsBridgeSession::stringList(bad, 3)), "列表参数格式不正确");
  EXPECT_TRUE(SettingsBridgeSession::stringList(QJsonArray{}, 3).isOk());

  EXPECT_TRUE(SettingsBridgeSession::isActionAllowed("diagnostics", "logs.open"));
  EXPECT_TRUE(SettingsBridgeSession::isActionAllowed("logs", "logs.open"));
  EXPECT_FALSE(SettingsBridgeSession::isActionAllowed("general", "logs.open"));
  EXPECT_FALSE(SettingsBridgeSession::isActionAllowed("about", "Update.check"));
  EXPECT_EQ(SettingsBridgeSession::sections(),
            (QStringList{"general", "integrations", "cliKeys", "schedules", "diagnostics", "logs",
                         "about"}));
}
