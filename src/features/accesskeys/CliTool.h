#pragma once

#include <QList>
#include <QString>

#include <optional>

// The external AI tools whose setup texts the reveal sheet shows, in the picker's order.
enum class CliTool { claudeCode, cursor, codex, other };

namespace CliTools {

const QList<CliTool>& all();
// The case name ("claudeCode"); a tool is made only from exactly such a name.
QString rawValue(CliTool tool);
std::optional<CliTool> fromRaw(const QString& raw);
QString displayName(CliTool tool);
// Where the tool's connect snippet goes (after "第二步：").
QString connectHint(CliTool tool);

// The three-step shell text that installs tq, stores `key` in its configuration and checks it.
// The key is written JSON-escaped, so a key of any characters keeps the file valid JSON.
QString installSnippet(const QString& key, const QString& installerBaseURL);
// The tool's MCP entry (or plain command-line use); none of them holds the key.
QString connectSnippet(CliTool tool);

}  // namespace CliTools
