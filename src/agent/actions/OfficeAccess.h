#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the office actions need of the office area: the command-line tool and the open editors.
// The app gives one when the office workspace runs; without it the tool is looked for beside
// the program and no editor counts as open. The editor questions run on the main thread.
class OfficeAccess {
 public:
  virtual ~OfficeAccess() = default;

  // The office command-line tool; none: looked for beside the program.
  virtual std::optional<QString> toolPath() const = 0;
  // Whether there are editors to ask about at all; without them no editor counts as open and
  // the editor actions refuse, without a hop to the main thread.
  virtual bool hasEditors() const = 0;
  // Canonical paths of the editors that are open now (closed ones left out), of every account.
  virtual QStringList openEditorPaths() const = 0;
  // Whether the signed-in account has an open editor of `path` whose document chat is `session`.
  virtual bool editorOwnedBySession(const QString& session, const QString& path) const = 0;
  // Runs one agent command on the open editor of `path`; `done` gets the result object, or
  // {"ok": false, "error": ...} for a failure without one.
  virtual void runEditorAction(const QString& path, const QString& command,
                               const QJsonObject& arguments, const QString& session,
                               std::function<void(QJsonObject)> done) const = 0;
};

class NullOfficeAccess final : public OfficeAccess {
 public:
  std::optional<QString> toolPath() const override { return std::nullopt; }
  bool hasEditors() const override { return false; }
  QStringList openEditorPaths() const override { return {}; }
  bool editorOwnedBySession(const QString&, const QString&) const override { return false; }
  void runEditorAction(const QString&, const QString&, const QJsonObject&, const QString&,
                       std::function<void(QJsonObject)>) const override {}
};
