#include "features/accesskeys/CliTool.h"

#include "core/EnumRawText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

constexpr EnumRawText::Table<CliTool, 4> kRawValues = {{
    {CliTool::claudeCode, "claudeCode"},
    {CliTool::cursor, "cursor"},
    {CliTool::codex, "codex"},
    {CliTool::other, "other"},
}};

}  // namespace

namespace CliTools {

const QList<CliTool>& all() {
  static const QList<CliTool> tools{CliTool::claudeCode, CliTool::cursor, CliTool::codex,
                                    CliTool::other};
  return tools;
}

QString rawValue(CliTool tool) {
  return EnumRawText::raw(kRawValues, tool);
}

std::optional<CliTool> fromRaw(const QString& raw) {
  return EnumRawText::fromRaw(kRawValues, raw);
}

QString displayName(CliTool tool) {
  switch (tool) {
    case CliTool::claudeCode:
      return QStringLiteral("Claude Code");
    case CliTool::cursor:
      return QStringLiteral("Cursor");
    case CliTool::codex:
      return QStringLiteral("Codex");
    case CliTool::other:
      return QStringLiteral("其它 / 命令行");
  }
  return {};
}

QString connectHint(CliTool tool) {
  const auto mergeInto = [](const QString& path) {
    return QStringLiteral("把这段并进 ") + path +
           QStringLiteral(" 的 mcpServers（已有别的 server 就只加 tessmar 这一项）");
  };
  switch (tool) {
    case CliTool::claudeCode:
      return mergeInto(QStringLiteral("~/.claude.json"));
    case CliTool::cursor:
      return mergeInto(QStringLiteral("~/.cursor/mcp.json"));
    case CliTool::codex:
      return QStringLiteral("把这段追加到 ~/.codex/config.toml");
    case CliTool::other:
      return QStringLiteral("装完就能用；给模型看的说明见 tq 仓库的 skills/tq/SKILL.md");
  }
  return {};
}

QString installSnippet(const QString& key, const QString& installerBaseURL) {
  // The JSON writer's own escaping of a one-element array, without its brackets.
  const QByteArray quoted = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
  const QString keyLiteral = QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
  return QStringList{
      QStringLiteral("# 1) 装 tq（一次就够）"),
      QStringLiteral("curl -fsSL ") + installerBaseURL + QStringLiteral("/install.sh | sh"),
      QString(),
      QStringLiteral("# 2) 存密钥（0600，只有你自己能读）"),
      QStringLiteral("mkdir -p ~/.config/tq && (umask 077; cat > ~/.config/tq/config.json "
                     "<<'TQEOF'"),
      QStringLiteral("{\"key\": ") + keyLiteral + QStringLiteral("}"),
      QStringLiteral("TQEOF"),
      QStringLiteral(")"),
      QString(),
      QStringLiteral("# 3) 验一下：能报出你的名字和租户，就是通了"),
      QStringLiteral("tq whoami"),
  }
      .join(QLatin1Char('\n'));
}

QString connectSnippet(CliTool tool) {
  switch (tool) {
    case CliTool::claudeCode:
    case CliTool::cursor:
      return QStringList{
          QStringLiteral("{"),
          QStringLiteral("  \"mcpServers\": {"),
          QStringLiteral("    \"tessmar\": {"),
          QStringLiteral("      \"command\": \"tq\","),
          QStringLiteral("      \"args\": [\"mcp\", \"serve\"]"),
          QStringLiteral("    }"),
          QStringLiteral("  }"),
          QStringLiteral("}"),
      }
          .join(QLatin1Char('\n'));
    case CliTool::codex:
      return QStringList{
          QStringLiteral("[mcp_servers.tessmar]"),
          QStringLiteral("command = \"tq\""),
          QStringLiteral("args = [\"mcp\", \"serve\"]"),
      }
          .join(QLatin1Char('\n'));
    case CliTool::other:
      return QStringList{
          QStringLiteral("# 不接 MCP 也能用，命令行直接调："),
          QStringLiteral("tq doc ls"),
          QStringLiteral("tq doc read <docId> --format blocks"),
          QStringLiteral("tq doc patch <docId> --replace <blockId> --content '改好的一段'"),
      }
          .join(QLatin1Char('\n'));
  }
  return {};
}

}  // namespace CliTools
