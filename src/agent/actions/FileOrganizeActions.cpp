#include "agent/actions/FileOrganizeActions.h"

#include "agent/actions/ProjectMemoryGuard.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"
#include "core/JsonRead.h"
#include "platform/UserTrash.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QJsonArray>

namespace {

QString organizeParentOf(const QString& path) {
  return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString organizeNameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The extension after the last dot of a name that does not begin with it; empty else.
QString organizeExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString() : name.mid(dot + 1);
}

bool organizeIsFolder(const QString& root, const QString& path) {
  const std::optional<struct stat> info = BeneathFile::status(root, path);
  return info && S_ISDIR(info->st_mode);
}

// The first text among `keys`; none when none of them holds one.
std::optional<QString> organizeFirstText(const QJsonObject& arguments,
                                         std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (std::optional<QString> text = JsonRead::string(arguments, QLatin1String(key))) return text;
  }
  return std::nullopt;
}

// A name beside `path` that nothing holds yet: report.txt, then report_1.txt, report_2.txt...
QString organizeFreeName(const QString& root, const QString& path) {
  if (!BeneathFile::status(root, path)) return path;
  const QString folder = organizeParentOf(path);
  const QString name = organizeNameOf(path);
  const QString extension = organizeExtension(name);
  const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
  for (int n = 1;; ++n) {
    const QString candidate = folder + QLatin1Char('/') + stem + QLatin1Char('_') +
                              QString::number(n) +
                              (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    if (!BeneathFile::status(root, candidate)) return candidate;
  }
}

QString organizeErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return QStringLiteral("ENOENT");
    case EACCES:
      return QStringLiteral("EACCES");
    case EPERM:
      return QStringLiteral("EPERM");
    default:
      return {};
  }
}

qint64 organizeTruncatedNumber(const QJsonValue& value, qint64 fallback) {
  return value.isDouble() ? static_cast<qint64>(value.toDouble()) : fallback;
}

QJsonObject organizeRow(const QString& from, const QString& to, const QString& error) {
  return {{QStringLiteral("from"), from},
          {QStringLiteral("to"), to},
          {QStringLiteral("ok"), error.isNull()},
          {QStringLiteral("error"), error.isNull() ? QJsonValue() : QJsonValue(error)}};
}

// One move of a plan; counts itself in `moved` or `failed`.
QJsonObject organizeMove(const ActionCall& call, const QJsonObject& move, int& moved, int& failed) {
  const QString from = JsonRead::stringOr(move, QStringLiteral("from"));
  const QString to = JsonRead::stringOr(move, QStringLiteral("to"));
  ++failed;
  if (from.isEmpty() || to.isEmpty())
    return organizeRow(from, to, QStringLiteral("missing from/to"));
  const ScopedPath::Bound source = ProjectMemoryGuard::guard(call.owner, call.check(from));
  if (!source.ok()) return organizeRow(from, to, source.refusal);
  ScopedPath::Bound destination = ProjectMemoryGuard::guard(call.owner, call.check(to));
  if (!destination.ok()) return organizeRow(source.path, to, destination.refusal);
  if (!BeneathFile::status(source.root, source.path))
    return organizeRow(source.path, destination.path, QStringLiteral("源文件不存在"));
  BeneathFile::makeFolders(destination.root, organizeParentOf(destination.path));
  int error = 0;
  QString target;
  // A name taken between the choice and the move is chosen again, never replaced.
  do {
    target = organizeFreeName(destination.root, destination.path);
    if (const QString refusal = ProjectMemoryGuard::moveRefusal(call.owner, source.path, target);
        !refusal.isEmpty())
      return organizeRow(source.path, target, refusal);
    error = BeneathFile::moveWithoutReplacing(source.root, source.path, target);
  } while (error == EEXIST);
  if (error != 0) return organizeRow(source.path, target, BeneathFile::describe(error));
  --failed;
  ++moved;
  return organizeRow(source.path, target, QString());
}

}  // namespace

QByteArray FileOrganizeActions::dirCreate(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return ActionReply::error(QStringLiteral("missing path"));
  const ScopedPath::Bound bound = ProjectMemoryGuard::guard(call.owner, call.resolve(*raw));
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  if (const int error = BeneathFile::makeFolders(bound.root, bound.path))
    return ActionReply::error(QStringLiteral("dir_create failed: ") + BeneathFile::describe(error));
  return ActionReply::ok({{QStringLiteral("path"), bound.path}});
}

QByteArray FileOrganizeActions::fileMove(const ActionCall& call) {
  const std::optional<QString> rawSource =
      organizeFirstText(call.arguments, {"path", "from", "src"});
  const std::optional<QString> rawDestination =
      organizeFirstText(call.arguments, {"dest", "to", "destination"});
  if (!rawSource || !rawDestination) return ActionReply::error(QStringLiteral("missing path/dest"));
  const ScopedPath::Bound source = ProjectMemoryGuard::guard(call.owner, call.resolve(*rawSource));
  if (!source.ok()) return ActionReply::error(source.refusal);
  const ScopedPath::Bound destination =
      ProjectMemoryGuard::guard(call.owner, call.resolve(*rawDestination));
  if (!destination.ok()) return ActionReply::error(destination.refusal);
  if (!BeneathFile::status(source.root, source.path))
    return ActionReply::error(QStringLiteral("源文件不存在: ") + source.path);
  QString target = destination.path;
  if (organizeIsFolder(destination.root, target)) {
    target += QLatin1Char('/') + organizeNameOf(source.path);
  } else {
    BeneathFile::makeFolders(destination.root, organizeParentOf(target));
  }
  if (const QString refusal = ProjectMemoryGuard::moveRefusal(call.owner, source.path, target);
      !refusal.isEmpty())
    return ActionReply::error(refusal);
  const int error = BeneathFile::moveWithoutReplacing(source.root, source.path, target);
  if (error == EEXIST) return ActionReply::error(QStringLiteral("目标已存在: ") + target);
  if (error != 0)
    return ActionReply::error(QStringLiteral("file_move failed: ") + BeneathFile::describe(error));
  return ActionReply::ok({{QStringLiteral("from"), source.path}, {QStringLiteral("to"), target}});
}

QByteArray FileOrganizeActions::fileDelete(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return ActionReply::error(QStringLiteral("missing path"));
  const ScopedPath::Bound bound = ProjectMemoryGuard::guard(call.owner, call.resolve(*raw));
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  if (!BeneathFile::status(bound.root, bound.path))
    return ActionReply::error(QStringLiteral("文件不存在: ") + bound.path);
  const QString failed = QStringLiteral("file_delete failed: ");
  // The scope's own folder is never thrown away through one of its paths.
  if (bound.path == bound.root) return ActionReply::error(failed + BeneathFile::describe(EPERM));
  const UserTrash::Trashed trashed = UserTrash::moveToTrash(bound.path);
  if (trashed.error != 0) return ActionReply::error(failed + BeneathFile::describe(trashed.error));
  return ActionReply::ok(
      {{QStringLiteral("path"), bound.path}, {QStringLiteral("trashed_to"), trashed.location}});
}

QByteArray FileOrganizeActions::fileScan(const ActionCall& call) {
  const QString path = JsonRead::stringOr(call.arguments, QStringLiteral("path"));
  if (path.isEmpty()) return ActionReply::error(QStringLiteral("missing path"));
  const qint64 limit =
      std::max<qint64>(0, organizeTruncatedNumber(call.arguments.value(QStringLiteral("max")),
                                                  NativeActionLimits::scanDefaultEntries));
  const ScopedPath::Bound bound = call.check(path);
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  const std::optional<struct stat> info = BeneathFile::status(bound.root, bound.path);
  if (!info) {
    return ActionReply::failure(QStringLiteral("目录不存在: ") + bound.path,
                                {{QStringLiteral("error_code"), QStringLiteral("ENOENT")}});
  }
  if (!S_ISDIR(info->st_mode)) {
    return ActionReply::failure(QStringLiteral("不是目录: ") + bound.path,
                                {{QStringLiteral("error_code"), QStringLiteral("ENOTDIR")}});
  }
  QList<BeneathFile::Entry> entries;
  if (const int error = BeneathFile::list(bound.root, bound.path, &entries)) {
    QJsonObject members;
    if (const QString code = organizeErrorCode(error); !code.isEmpty())
      members.insert(QStringLiteral("error_code"), code);
    return ActionReply::failure(QStringLiteral("file_scan failed: ") + bound.path +
                                    QStringLiteral("：") + BeneathFile::describe(error),
                                members);
  }
  QJsonArray files;
  for (qsizetype i = 0; i < entries.size() && i < limit; ++i) {
    const BeneathFile::Entry& entry = entries.at(i);
    const QString extension = entry.isDir ? QString() : organizeExtension(entry.name).toLower();
    files.append(QJsonObject{
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("path"), bound.path + QLatin1Char('/') + entry.name},
        {QStringLiteral("ext"), extension.isEmpty() ? QString() : QLatin1Char('.') + extension},
        {QStringLiteral("size"), entry.attributesRead ? entry.size : 0},
        {QStringLiteral("mtime"), entry.attributesRead ? entry.modifiedSecs : 0},
        {QStringLiteral("is_dir"), entry.isDir},
    });
  }
  return ActionReply::ok({{QStringLiteral("root"), bound.path},
                          {QStringLiteral("truncated"), entries.size() > limit},
                          {QStringLiteral("files"), files}});
}

QByteArray FileOrganizeActions::fileOrganizeApply(const ActionCall& call) {
  const std::optional<QJsonObject> operations =
      JsonRead::object(call.arguments, QStringLiteral("operations"));
  if (!operations) return ActionReply::error(QStringLiteral("missing operations"));
  int created = 0;
  for (const QJsonValue& value :
       JsonRead::array(*operations, QStringLiteral("creates")).value_or(QJsonArray())) {
    if (!value.isString()) continue;
    const ScopedPath::Bound folder =
        ProjectMemoryGuard::guard(call.owner, call.check(value.toString()));
    if (!folder.ok() || BeneathFile::status(folder.root, folder.path)) continue;
    if (BeneathFile::makeFolders(folder.root, folder.path) == 0) ++created;
  }
  int moved = 0;
  int failed = 0;
  QJsonArray results;
  for (const QJsonValue& value :
       JsonRead::array(*operations, QStringLiteral("moves")).value_or(QJsonArray())) {
    results.append(organizeMove(call, value.toObject(), moved, failed));
  }
  return ActionReply::ok(
      {{QStringLiteral("summary"), QJsonObject{{QStringLiteral("moved"), moved},
                                               {QStringLiteral("failed"), failed},
                                               {QStringLiteral("created"), created}}},
       {QStringLiteral("results"), results}});
}

QByteArray FileOrganizeActions::projectMemoryAppend(const ActionCall& call) {
  const QString text = JsonRead::stringOr(call.arguments, QStringLiteral("text")).trimmed();
  if (text.isEmpty()) return ActionReply::error(QStringLiteral("missing text（要留存的项目要点）"));
  const QString cwd = JsonRead::stringOr(call.arguments, QStringLiteral("cwd"));
  if (cwd.isEmpty()) return ActionReply::error(QStringLiteral("missing cwd（项目文件夹）"));
  const ScopedPath::Bound folder = call.check(cwd);
  if (!folder.ok()) return ActionReply::error(folder.refusal);
  const ProjectMemoryBoard::Appended appended = ProjectMemoryBoard::appendNote(folder.path, text);
  if (!appended.ok) {
    return ActionReply::error(QStringLiteral("项目记忆写入失败: ") +
                              appended.error.value_or(QStringLiteral("未知错误")));
  }
  return ActionReply::ok(
      {{QStringLiteral("file"), appended.file}, {QStringLiteral("saved"), appended.saved}});
}
