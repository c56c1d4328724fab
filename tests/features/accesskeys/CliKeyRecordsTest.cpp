// The access-key records read from the service's JSON, the scope catalogue's rules (grid
// coupling, normalising, presets, what was added), the label rules, the times and the setup
// texts of the tools, as tables of cases.
#include "features/accesskeys/CliKeyRecords.h"
#include "features/accesskeys/CliTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

QJsonValue parsedJson(const char* text) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  return document.array().at(0);
}

CliScopeSet scopeSet(std::initializer_list<const char*> ids) {
  CliScopeSet set;
  for (const char* id : ids) set.insert(QString::fromUtf8(id));
  return set;
}

// A catalogue as a list reply leaves it: the built-in scopes, two presets and a grid with a
// document row (read and write) and a Feishu row (read and write).
CliKeyCatalogue gridCatalogue() {
  CliKeyCatalogue catalogue;
  catalogue.presets = {
      {"read", "只读", {"doc:read", "feishu:read"}, "只读一切", std::nullopt},
      {"same", "同一组", {"feishu:read", "doc:read", "doc:read"}, "第二个同样的", std::nullopt},
      {"docs", "文档", {"doc:read", "doc:write", "ghost"}, "改文档", QStringLiteral("小心")},
  };
  catalogue.grid = CliKeyScopeGrid{
      {{"read", "只读"}, {"write", "可操作"}},
      {{"doc", "云文档", QStringLiteral("doc:read"), QStringLiteral("doc:write")},
       {"feishu", "飞书", QStringLiteral("feishu:read"), QStringLiteral("im")},
       {"cloud", "云电脑", std::nullopt, QStringLiteral("cloud_pc")}}};
  return catalogue;
}

TEST(CliKeyRecords, KeysDecodeFieldByFieldAndDropOnlyWithoutIdOrStatus) {
  const struct {
    const char* json;
    bool kept;
    CliKeyStatus::Kind status;
  } cases[] = {
      {R"({"keyId": 7, "status": "active"})", true, CliKeyStatus::Kind::active},
      {R"({"keyId": "7", "status": "active"})", false, {}},
      {R"({"keyId": 7, "status": ""})", false, {}},
      {R"({"keyId": 7})", false, {}},
      {R"({"keyId": 7.5, "status": "active"})", false, {}},
      {R"({"keyId": 7, "status": "Active"})", true, CliKeyStatus::Kind::unknown},
      {R"({"keyId": 7, "status": "idle_disabled"})", true, CliKeyStatus::Kind::idleDisabled},
      {R"({"keyId": 7, "status": "expired"})", true, CliKeyStatus::Kind::expired},
      {R"({"keyId": 7, "status": "revoked"})", true, CliKeyStatus::Kind::revoked},
      {R"("not an object")", false, {}},
  };
  for (const auto& c : cases) {
    const auto key = CliAccessKey::decode(parsedJson(c.json));
    EXPECT_EQ(key.has_value(), c.kept) << c.json;
    if (key) {
      EXPECT_EQ(key->status.kind, c.status) << c.json;
      EXPECT_EQ(key->status.raw, parsedJson(c.json).toObject().value("status").toString());
    }
  }

  const auto full = CliAccessKey::decode(parsedJson(
      R"({"keyId": 3, "status": "active", "keyPrefix": "tq_ab", "label": 5,
          "scopes": ["doc:read", 4, "im"], "tenantCode": "t1", "renewable": "yes",
          "expiringSoon": true, "lastUsedAt": null, "extra": 1})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->keyPrefix, "tq_ab");
  EXPECT_EQ(full->label, "");
  EXPECT_EQ(full->scopes, (QStringList{"doc:read", "im"}));
  EXPECT_EQ(full->tenantCode, "t1");
  EXPECT_FALSE(full->renewable);
  EXPECT_TRUE(full->expiringSoon);
  EXPECT_TRUE(full->lastUsedAt.isAbsent());

  const QList<CliAccessKey> list = CliAccessKey::decodeList(parsedJson(
      R"([{"keyId": 1, "status": "active"}, 3, {"keyId": 2}, {"keyId": 4, "status": "x"}])"));
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).id, 1);
  EXPECT_EQ(list.at(1).id, 4);
  EXPECT_TRUE(CliAccessKey::decodeList(parsedJson(R"({"keyId": 1})")).isEmpty());
}

TEST(CliKeyRecords, TimesTryTheFiveFormatsInOrderInTheLocalZone) {
  // A zone with an offset, so that local and UTC readings differ.
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", "Asia/Shanghai");
  tzset();
  const auto restoreZone = qScopeGuard([&savedZone] {
    if (savedZone.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", savedZone);
    tzset();
  });
  const QTimeZone local = QTimeZone::systemTimeZone();
  const auto localAt = [&local](int h, int m, int s, int ms) {
    return QDateTime(QDate(2026, 3, 1), QTime(h, m, s, ms), local);
  };
  const struct {
    QJsonValue value;
    std::optional<QDateTime> at;
    std::optional<QString> unparsed;  // neither: absent
  } cases[] = {
      {"2026-03-01T08:00:00.123456", localAt(8, 0, 0, 123), {}},
      {"2026-03-01T08:00:00.123", localAt(8, 0, 0, 123), {}},
      {"2026-03-01T08:00:00Z", QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()), {}},
      {"2026-03-01T08:00:00+08:00", QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc()),
       {}},
      {"2026-03-01T08:00:00", localAt(8, 0, 0, 0), {}},
      {" \t2026-03-01 08:00:00\t", localAt(8, 0, 0, 0), {}},
      {"2026-03-01T08:00:00.123Z", {}, QStringLiteral("2026-03-01T08:00:00.123Z")},
      {"2026-03-01T08:00:00+99:00", {}, QStringLiteral("2026-03-01T08:00:00+99:00")},
      {" 2026-13-01 08:00:00 ", {}, QStringLiteral("2026-13-01 08:00:00")},
      {"昨天", {}, QStringLiteral("昨天")},
      {"   ", {}, {}},
      {QJsonValue(), {}, {}},
      {QJsonValue(20260301), {}, {}},
  };
  for (const auto& c : cases) {
    const CliKeyTime time = CliKeyTime::parse(c.value);
    const std::string what = QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    if (c.at) {
      ASSERT_NE(time.at(), nullptr) << what;
      EXPECT_EQ(time.at()->toMSecsSinceEpoch(), c.at->toMSecsSinceEpoch()) << what;
    } else if (c.unparsed) {
      ASSERT_NE(time.unparsed(), nullptr) << what;
      EXPECT_EQ(*time.unparsed(), *c.unparsed) << what;
    } else {
      EXPECT_TRUE(time.isAbsent()) << what;
    }
  }
  // Shown back in the same zone with a four-digit year and a 24-hour clock.
  EXPECT_EQ(formatKeyTime(localAt(20, 5, 0, 0)), "2026-03-01 20:05");
  EXPECT_EQ(formatKeyTime(QDateTime(QDate(2026, 3, 1), QTime(1, 2), QTimeZone::utc())),
            "2026-03-01 09:02");
}

TEST(CliKeyRecords, ScopesPresetsAndGridsDecodeWithTheirFallbacks) {
  const struct {
    const char* json;
    bool kept;
    CliKeyScope::Risk risk;
    std::optional<QString> consequence;
    std::optional<QString> tag;
  } scopes[] = {
      {R"({"key": "a", "title": "A", "risk": "safe"})", true, CliKeyScope::Risk::safe, {}, {}},
      {R"({"key": "a", "title": "A", "risk": "billed"})", true, CliKeyScope::Risk::billed, {}, {}},
      {R"({"key": "a", "title": "A", "risk": "DANGER"})", true, CliKeyScope::Risk::danger, {}, {}},
      {R"({"key": "a", "title": "A", "risk": ""})", true, CliKeyScope::Risk::danger, {}, {}},
      {R"({"key": "a", "title": "A", "risk": 2})", true, CliKeyScope::Risk::danger, {}, {}},
      {R"({"key": "a", "title": "A", "consequence": "  \n", "tag": " 花钱 "})", true,
       CliKeyScope::Risk::danger, {}, QStringLiteral("花钱")},
      {R"({"key": "a", "title": "A", "consequence": " 会发消息\n"})", true,
       CliKeyScope::Risk::danger, QStringLiteral("会发消息"), {}},
      {R"({"key": "", "title": "A"})", false, {}, {}, {}},
      {R"({"key": "a"})", false, {}, {}, {}},
  };
  for (const auto& c : scopes) {
    const auto scope = CliKeyScope::decode(parsedJson(c.json).toObject());
    ASSERT_EQ(scope.has_value(), c.kept) << c.json;
    if (!scope) continue;
    EXPECT_EQ(scope->risk, c.risk) << c.json;
    EXPECT_EQ(scope->consequence, c.consequence) << c.json;
    EXPECT_EQ(scope->tag, c.tag) << c.json;
  }

  EXPECT_FALSE(CliKeyScopePreset::decode(
      parsedJson(R"({"key": "p", "title": "P", "scopes": ["a", 1]})").toObject()));
  EXPECT_FALSE(
      CliKeyScopePreset::decode(parsedJson(R"({"key": "p", "title": "P", "scopes": []})").toObject()));
  const auto preset = CliKeyScopePreset::decode(
      parsedJson(R"({"key": "p", "title": "P", "scopes": ["a"], "warn": ""})").toObject());
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->warn, std::nullopt);

  const auto grid = CliKeyScopeGrid::decode(parsedJson(
      R"({"columns": [{"key": "write", "title": "W"}, {"key": "other", "title": "O"}],
          "rows": [{"key": "doc", "title": "文档", "read": "doc:read", "write": " "},
                   {"key": "x", "title": "X"}, {"key": " ", "title": "Y", "read": "r"}]})"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->columns, (QList<CliKeyScopeGrid::Column>{{"read", "只读"}, {"write", "W"}}));
  ASSERT_EQ(grid->rows.size(), 1);
  EXPECT_EQ(grid->rows.at(0).read, QStringLiteral("doc:read"));
  EXPECT_EQ(grid->rows.at(0).write, std::nullopt);

  const auto blankTitle = CliKeyScopeGrid::decode(parsedJson(
      R"({"columns": [{"key": "read", "title": "  "}], "rows": [{"key": "d", "title": "D", "write": "w"}]})"));
  ASSERT_TRUE(blankTitle);
  EXPECT_EQ(blankTitle->columns.at(0), (CliKeyScopeGrid::Column{"read", "read"}));
  EXPECT_FALSE(CliKeyScopeGrid::decode(parsedJson(R"({"rows": [{"key": "d", "title": "D"}]})")));
  EXPECT_FALSE(CliKeyScopeGrid::decode(parsedJson(R"([])")));
}

TEST(CliKeyRecords, TheGridCouplesReadAndWriteCellsOfARow) {
  const CliKeyCatalogue catalogue = gridCatalogue();
  const struct {
    const char* id;
    CliScopeSet before;
    CliScopeSet after;
  } cases[] = {
      {"doc:write", {}, scopeSet({"doc:read", "doc:write"})},
      {"doc:write", scopeSet({"doc:read", "doc:write"}), scopeSet({"doc:read"})},
      {"doc:read", scopeSet({"doc:read", "doc:write"}), {}},
      {"doc:read", {}, scopeSet({"doc:read"})},
      {"cloud_pc", {}, scopeSet({"cloud_pc"})},  // a row without read
      {"task:read", scopeSet({"doc:write"}), scopeSet({"doc:write", "task:read"})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(catalogue.toggle(QString::fromUtf8(c.id), c.before), c.after) << c.id;

  // Without a grid nothing is coupled.
  EXPECT_EQ(CliKeyCatalogue().toggle("doc:write", {}), scopeSet({"doc:write"}));
  EXPECT_EQ(catalogue.normalize(scopeSet({"im", "cloud_pc"})),
            scopeSet({"im", "feishu:read", "cloud_pc"}));
  EXPECT_EQ(CliKeyCatalogue().normalize(scopeSet({"im"})), scopeSet({"im"}));
}

TEST(CliKeyRecords, PresetsMatchAsSetsAndTheFirstOfEqualOnesWins) {
  const CliKeyCatalogue catalogue = gridCatalogue();
  const struct {
    CliScopeSet selection;
    std::optional<QString> preset;
  } cases[] = {
      {scopeSet({"feishu:read", "doc:read"}), QStringLiteral("read")},
      {scopeSet({"doc:read", "doc:write", "ghost"}), QStringLiteral("docs")},
      {scopeSet({"doc:read", "doc:write"}), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto match = catalogue.matching(c.selection);
    EXPECT_EQ(match ? std::optional(match->id) : std::nullopt, c.preset);
  }
  EXPECT_FALSE(CliKeyCatalogue().matching(scopeSet({"doc:read"})));
}

TEST(CliKeyRecords, TheCatalogueAnswersLookupsDefaultsAddedAndOutsideTheGrid) {
  const CliKeyCatalogue builtIn;
  ASSERT_EQ(builtIn.scopes.size(), 12);
  EXPECT_TRUE(builtIn.isFallback);
  EXPECT_EQ(builtIn.defaultIds(), scopeSet({"doc:read"}));
  const CliKeyScope ghost = builtIn.lookup("ghost");
  EXPECT_EQ(ghost.title, "ghost");
  EXPECT_EQ(ghost.risk, CliKeyScope::Risk::danger);
  EXPECT_EQ(builtIn.riskOf("ghost"), std::nullopt);
  EXPECT_EQ(builtIn.tagOf("doc:read"), std::nullopt);
  EXPECT_EQ(builtIn.tagOf("cloud_pc"), QStringLiteral("会花原力"));
  EXPECT_EQ(builtIn.chipLabel("im"),
            std::pair(QStringLiteral("飞书（可操作）"), std::optional(QStringLiteral("会以你的名义发消息"))));
  EXPECT_EQ(builtIn.chipLabel("ghost"), std::pair(QStringLiteral("ghost"), std::optional<QString>()));

  QStringList added;
  for (const CliKeyScope& scope :
       builtIn.added(scopeSet({"doc:read"}), scopeSet({"cloud_pc", "ghost", "im", "doc:read"})))
    added << scope.id;
  EXPECT_EQ(added, (QStringList{"im", "cloud_pc"}));

  EXPECT_EQ(builtIn.outsideGrid().size(), 12);
  QStringList outside;
  for (const CliKeyScope& scope : gridCatalogue().outsideGrid()) outside << scope.id;
  EXPECT_EQ(outside, (QStringList{"task:read", "goals:read", "goals:items", "persona:read",
                                  "persona:act", "kzq:read", "kzq:act"}));
}

TEST(CliKeyRecords, LabelsAreValidatedAndSuggested) {
  const QString chinese128 = QString(128, QChar(0x5BC6));
  const QString emoji128 = QString::fromUcs4(std::u32string(128, U'\U0001F511').c_str());
  const struct {
    QString label;
    std::optional<QString> error;
  } labels[] = {
      {"Claude Code · Studio", std::nullopt},
      {"   \n ", QStringLiteral("备注名不能为空")},
      {chinese128, std::nullopt},
      {chinese128 + QChar(0x5BC6), QStringLiteral("备注名最多 128 个字符")},
      {QStringLiteral("  ") + chinese128 + QStringLiteral("\n"), std::nullopt},
      {emoji128, std::nullopt},  // 256 UTF-16 units, 128 code points
  };
  for (const auto& c : labels) EXPECT_EQ(validateKeyLabel(c.label), c.error) << c.label.size();

  const struct {
    CliTool tool;
    const char* computer;
    const char* label;
  } suggested[] = {
      {CliTool::claudeCode, "Studio", "Claude Code · Studio"},
      {CliTool::codex, " \t ", "Codex"},
      {CliTool::other, "Studio", "其它 / 命令行 · Studio"},
      {CliTool::cursor, "\tMy Mac ", "Cursor · My Mac"},
  };
  for (const auto& c : suggested)
    EXPECT_EQ(suggestedKeyLabel(c.tool, QString::fromUtf8(c.computer)), QString::fromUtf8(c.label));

  CliKeyPlaintext plaintext{"tq_secret_full_text", {}};
  plaintext.row.keyPrefix = "tq_secr";
  EXPECT_EQ(plaintext.description(), "CliKeyPlaintext(tq_secr…明文已隐去)");
}

TEST(CliKeyRecords, ToolsHaveTheirNamesHintsAndSnippets) {
  EXPECT_EQ(CliTools::all(),
            (QList<CliTool>{CliTool::claudeCode, CliTool::cursor, CliTool::codex, CliTool::other}));
  const struct {
    const char* raw;
    std::optional<CliTool> tool;
  } raws[] = {{"cursor", CliTool::cursor}, {"claudeCode", CliTool::claudeCode},
              {"", std::nullopt},          {"Cursor", std::nullopt},
              {"Claude Code", std::nullopt}, {"CODEX", std::nullopt}};
  for (const auto& c : raws) EXPECT_EQ(CliTools::fromRaw(c.raw), c.tool) << c.raw;

  const struct {
    CliTool tool;
    const char* name;
    const char* hint;
    const char* snippet;
  } tools[] = {
      {CliTool::claudeCode, "Claude Code",
       "把这段并进 ~/.claude.json 的 mcpServers（已有别的 server 就只加 tessmar 这一项）",
       "{\n  \"mcpServers\": {\n    \"tessmar\": {\n      \"command\": \"tq\",\n"
       "      \"args\": [\"mcp\", \"serve\"]\n    }\n  }\n}"},
      {CliTool::cursor, "Cursor",
       "把这段并进 ~/.cursor/mcp.json 的 mcpServers（已有别的 server 就只加 tessmar 这一项）",
       "{\n  \"mcpServers\": {\n    \"tessmar\": {\n      \"command\": \"tq\",\n"
       "      \"args\": [\"mcp\", \"serve\"]\n    }\n  }\n}"},
      {CliTool::codex, "Codex", "把这段追加到 ~/.codex/config.toml",
       "[mcp_servers.tessmar]\ncommand = \"tq\"\nargs = [\"mcp\", \"serve\"]"},
      {CliTool::other, "其它 / 命令行",
       "装完就能用；给模型看的说明见 tq 仓库的 skills/tq/SKILL.md",
       "# 不接 MCP 也能用，命令行直接调：\ntq doc ls\ntq doc read <docId> --format blocks\n"
       "tq doc patch <docId> --replace <blockId> --content '改好的一段'"},
  };
  for (const auto& c : tools) {
    EXPECT_EQ(CliTools::displayName(c.tool), QString::fromUtf8(c.name));
    EXPECT_EQ(CliTools::connectHint(c.tool), QString::fromUtf8(c.hint));
    EXPECT_EQ(CliTools::connectSnippet(c.tool), QString::fromUtf8(c.snippet));
  }
}

TEST(CliKeyRecords, TheInstallTextWritesTheKeyOnceAsAJsonString) {
  const struct {
    const char* key;
    const char* line6;
  } cases[] = {
      {"tq_AbC-09_xyz", R"({"key": "tq_AbC-09_xyz"})"},
      {R"(tq"x\y)", R"({"key": "tq\"x\\y"})"},
      {"tq\nTQEOF", R"({"key": "tq\nTQEOF"})"},
  };
  for (const auto& c : cases) {
    const QString text = CliTools::installSnippet(c.key, "https://dl.example.test/tq-cli");
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 11) << c.key;
    EXPECT_EQ(lines.at(0), "# 1) 装 tq（一次就够）");
    EXPECT_EQ(lines.at(1), "curl -fsSL https://dl.example.test/tq-cli/install.sh | sh");
    EXPECT_EQ(lines.at(2), "");
    EXPECT_EQ(lines.at(3), "# 2) 存密钥（0600，只有你自己能读）");
    EXPECT_EQ(lines.at(4),
              "mkdir -p ~/.config/tq && (umask 077; cat > ~/.config/tq/config.json <<'TQEOF'");
    EXPECT_EQ(lines.at(5), QString::fromUtf8(c.line6)) << c.key;
    EXPECT_EQ(lines.at(6), "TQEOF");
    EXPECT_EQ(lines.at(7), ")");
    EXPECT_EQ(lines.at(8), "");
    EXPECT_EQ(lines.at(9), "# 3) 验一下：能报出你的名字和租户，就是通了");
    EXPECT_EQ(lines.at(10), "tq whoami");
    // The stored file is JSON whose one member is the key.
    const QJsonDocument stored = QJsonDocument::fromJson(lines.at(5).toUtf8());
    EXPECT_EQ(stored.object().value("key").toString(), QString::fromUtf8(c.key));
  }
}

}  // namespace
