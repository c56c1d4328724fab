#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the office actions need of the office area: the command-line tool and the open editors.
// The app gives one when the office workspace runs; without it the tool is looked for beside
// the program and no editor counts as open. Every function runs on the main thread.
struct OfficeAccess {
  // The office command-line tool; none: looked for beside the program.
  std::optional<QString> toolPath;
  // Canonical paths of the editors that are open now (closed ones left out), of every account.
  std::function<QStringList()> openEditorPaths;
  // Whether the signed-in account has an open editor of `path` whose document chat is `session`.
  std::function<bool(const QString& session, const QString& path)> editorOwnedBySession;
  // Runs one agent command on the open editor of `path`; `done` gets the result object, or
  // {"ok": false, "error": ...} for a failure without one.
  std::function<void(const QString& path, const QString& command, const QJsonObject& arguments,
                     const QString& session, std::function<void(QJsonObject)> done)>
      runEditorAction;
};
