// Revisions, field patches and the pushes of the subscription: a change made elsewhere reaches
// the page at the next tick, an unchanged section sends nothing, an owner change invalidates
// the page once.
#include "SettingsTestBed.h"

#include "core/Sha256.h"
#include "ui/ThemeMode.h"

using SettingsChangesTest = SettingsTestBed;

TEST_F(SettingsChangesTest, ANativeChangeIsPushedAtTheNextTickAndAnUnchangedSectionSendsNothing) {
  // The section's Feishu status is known before it is read, so that its own late answer is not
  // what the pushes below see; the subscription's check then stays the recent one.
  state->refreshFeishuAuthStatus(true);
  ASSERT_TRUE(waitUntil([&] { return state->feishuAuthChecked(); }));
  const QJsonObject first = subscribe("general");
  const QString revision = first.value("snapshot").toObject().value("revision").toString();
  adapter->pushChange();
  adapter->pushChange();
  EXPECT_EQ(sentOf("settings.changed"), 0);

  theme->setThemeMode(ThemeMode::dark);  // as the native settings would
  ASSERT_TRUE(waitUntil([&] { return sentOf("settings.changed") == 1; }));
  const QJsonObject pushed = page->sent.constLast().payload;
  EXPECT_EQ(pushed.value("sequence"), 1);
  EXPECT_EQ(pushed.value("subscriptionId"), adapter->subscription());
  EXPECT_EQ(pushed.value("pageSessionId"), adapter->session().page());
  const QJsonObject snapshot = pushed.value("snapshot").toObject();
  EXPECT_TRUE(snapshot.value("revision").toString().startsWith("2:"));
  EXPECT_EQ(fieldOf(snapshot, "theme").value("value"), "dark");
  adapter->pushChange();
  EXPECT_EQ(sentOf("settings.changed"), 1);

  // A patch quoting the revision read before the change is refused and changes nothing.
  const QJsonObject stale = roundTrip(
      "settings.patch", request("general", {{"expectedRevision", revision},
                                            {"values", QJsonObject{{"theme", "light"}}}}));
  EXPECT_EQ(stale.value("error"), "设置已变化或参数无效，请刷新后保存");
  EXPECT_EQ(theme->themeMode(), ThemeMode::dark);
}

TEST_F(SettingsChangesTest, ATeamSwitchInvalidatesThePageOnce) {
  ASSERT_FALSE(subscribe("general").isEmpty());
  const QJsonObject identity = adapter->session().identityJSON();
  config->setTenantCode(QStringLiteral("tenant-2"));
  adapter->pushChange();
  adapter->pushChange();
  ASSERT_EQ(sentOf("settings.invalidated"), 1);
  for (const RecordingPage::Message& message : page->sent)
    if (message.type == "settings.invalidated") {
      EXPECT_EQ(message.payload, identity);
    }
  EXPECT_TRUE(adapter->subscription().isEmpty());
  EXPECT_EQ(sentOf("settings.changed"), 0);
}

TEST_F(SettingsChangesTest, PatchesAreCheckedThenAppliedOneFieldAtATime) {
  ASSERT_FALSE(subscribe("general").isEmpty());
  const QString valid(32, QLatin1Char('b'));
  struct Case {
    const char* name;
    QString section;
    QJsonObject values;
    QString error;  // empty: applied
  };
  const Case cases[] = {
      {"theme", "general", {{"theme", "light"}}, {}},
      {"unknown theme", "general", {{"theme", "sepia"}}, "未知主题"},
      {"voice", "general", {{"voice", "zh_male_wennuanahu_moon_bigtts"}}, {}},
      {"voice in upper case", "general", {{"voice", "ZH_MALE_WENNUANAHU_MOON_BIGTTS"}}, "未知音色"},
      {"web chat", "general", {{"webChat", false}}, {}},
      {"field of another section", "general", {{"extensionIds", valid}}, "不支持该设置字段"},
      {"same id twice", "integrations", {{"extensionIds", valid + ",  " + valid + "\n"}}, {}},
      {"letter q",
       "integrations",
       {{"extensionIds", QString(32, 'q')}},
       "扩展 ID 必须为 32 位 a-p 字母，最多 30 个"},
      {"upper case id",
       "integrations",
       {{"extensionIds", QString(32, 'B')}},
       "扩展 ID 必须为 32 位 a-p 字母，最多 30 个"},
      {"ids as a list",
       "integrations",
       {{"extensionIds", QJsonArray{valid}}},
       "扩展 ID 必须为文本"},
      {"app with a slash", "integrations", {{"authorizedApps", QJsonArray{"a/b"}}}, "非法应用标识"},
      {"apps not a list",
       "integrations",
       {{"authorizedApps", "org.gnome.Nautilus"}},
       "列表参数格式不正确"},
      {"apps",
       "integrations",
       {{"authorizedApps", QJsonArray{"org.gnome.Nautilus", "firefox"}}},
       {}},
  };
  for (const Case& c : cases) {
    // Each patch quotes the revision of a fresh read of its section.
    const QJsonObject read = roundTrip("settings.get", request(c.section));
    const QString revision = read.value("snapshot").toObject().value("revision").toString();
    const QJsonObject answer =
        roundTrip("settings.patch",
                  request(c.section, {{"expectedRevision", revision}, {"values", c.values}}));
    EXPECT_EQ(answer.value("ok"), c.error.isEmpty()) << c.name;
    EXPECT_EQ(answer.value("error").toString(), c.error) << c.name;
    if (c.error.isEmpty()) {
      EXPECT_EQ(answer.value("message"), "操作已完成") << c.name;
    }
  }
  EXPECT_EQ(theme->themeMode(), ThemeMode::light);
  EXPECT_EQ(settings->value("voice.speaker").toString(), "zh_male_wennuanahu_moon_bigtts");
  EXPECT_EQ(settings->value("web_chat_native_fallback").toBool(), true);
  EXPECT_EQ(bridge->configuredExtensionIDs(), QStringList{valid});
  EXPECT_EQ(grants->entries(), (QSet<QString>{"firefox", "org.gnome.Nautilus"}));
  // The voice patch reads the sample sentence aloud in the new voice.
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& r : fake.requests())
      if (r.path == "/api/native/voice/tts") return true;
    return false;
  }));
  for (const RecordedRequest& r : fake.requests()) {
    if (r.path != "/api/native/voice/tts") continue;
    EXPECT_EQ(r.json(), (QJsonObject{{"text", "你好，我是你的语音助手。"},
                                     {"voice", "zh_male_wennuanahu_moon_bigtts"}}));
  }
}

TEST_F(SettingsChangesTest, TheRevisionNumberCountsDistinctValuesSinceTheLastReset) {
  EXPECT_EQ(adapter->sectionRevision("general"), "1:83205ca446c509de3c433c779e0593cb");
  EXPECT_TRUE(adapter->sectionRevision("general").startsWith("1:"));
  theme->setThemeMode(ThemeMode::dark);
  EXPECT_TRUE(adapter->sectionRevision("general").startsWith("2:"));
  theme->setThemeMode(ThemeMode::automatic);
  EXPECT_EQ(adapter->sectionRevision("general"), "3:83205ca446c509de3c433c779e0593cb");
  EXPECT_EQ(adapter->sectionRevision("about"), "1:" + sha256HexPrefix("about", 32));
  adapter->reset();
  EXPECT_TRUE(adapter->sectionRevision("general").startsWith("1:"));
}
