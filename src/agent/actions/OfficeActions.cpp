#include "agent/actions/OfficeActions.h"

#include "agent/actions/OfficeAccess.h"
#include "agent/actions/SandboxedProcess.h"
#include "agent/computer-use/MainThreadCall.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/NativeActionLimits.h"
#include "agent/server/ScopedPath.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/WaitOnWorker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

constexpr std::chrono::milliseconds kOfficeToolTimeLimit = NativeActionLimits::officeToolTimeLimit;
constexpr std::chrono::milliseconds kOfficeEditorWait = NativeActionLimits::officeEditorWait;

const char* const kOfficePathLikeNames[] = {"src",   "path",  "data",     "input", "output",
                                            "out",   "file",  "template", "image", "picture",
                                            "media", "audio", "video"};

bool officeIsPathLikeName(const QString& name) {
  const QString lower = name.toLower();
  for (const char* known : kOfficePathLikeNames)
    if (lower == QLatin1String(known)) return true;
  return false;
}

QString officeToolPath(const OfficeAccess* access) {
  if (access)
    if (const std::optional<QString> path = access->toolPath()) return *path;
  return FolderDigest::officeToolURL().value_or(QString());
}

// Whether one of the absolute arguments names a document an editor has open.
bool officeArgumentsOpenInEditor(const OfficeAccess* access, const QStringList& arguments) {
  if (!access || !access->hasEditors()) return false;
  const std::optional<bool> open = callOnMainThread<bool>([access, arguments] {
    const QStringList paths = access->openEditorPaths();
    const QSet<QString> open(paths.cbegin(), paths.cend());
    for (const QString& argument : arguments) {
      if (!argument.startsWith(QLatin1Char('/'))) continue;
      const std::optional<QString> canonical = ScopedPath::canonicalPath(argument);
      if (canonical && open.contains(*canonical)) return true;
    }
    return false;
  });
  // When the main thread could not answer, the file counts as open: the tool must not write
  // under an editor's buffer.
  return open.value_or(true);
}

// The refusal of one tool argument, or nothing.
std::optional<QByteArray> officeRefuseToolArgument(const ActionCall& call,
                                                   const QString& argument) {
  if (OfficeActions::isPlainPropertyArgument(argument)) return std::nullopt;
  QString checked = argument;
  const qsizetype equals = argument.indexOf(QLatin1Char('='));
  if (equals > 0 && officeIsPathLikeName(argument.left(equals))) checked = argument.mid(equals + 1);
  if (checked.contains(QLatin1String("..")))
    return ActionReply::error(QStringLiteral("dazozerar 参数含 .. 路径遍历，已拒绝：") + argument);
  if (!checked.startsWith(QLatin1Char('/')) && !checked.startsWith(QLatin1Char('~')))
    return std::nullopt;
  const QString expanded = ScopedPath::expandTilde(checked);
  const QStringList components = expanded.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // A path inside a document (/body/p[1], /slide[2]) names nothing at the file system's root.
  if (components.isEmpty() || !QFileInfo::exists(QLatin1Char('/') + components.first()))
    return std::nullopt;
  if (!call.check(expanded).ok())
    return ActionReply::error(QStringLiteral("dazozerar 路径参数超出授权文件夹：") + argument);
  return std::nullopt;
}

}  // namespace

bool OfficeActions::isPlainPropertyArgument(const QString& argument) {
  const qsizetype equals = argument.indexOf(QLatin1Char('='));
  if (equals <= 0) return false;
  const QString name = argument.left(equals);
  for (const QChar c : name) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-')) return false;
  }
  return !officeIsPathLikeName(name);
}

QByteArray OfficeActions::dazozerar(const ActionCall& call) {
  const OfficeAccess* access = call.office.get();
  const std::optional<QStringList> arguments =
      JsonRead::stringList(call.arguments, QStringLiteral("args"));
  if (arguments && officeArgumentsOpenInEditor(access, *arguments))
    return ActionReply::error(
        QStringLiteral("文件正在 Office 编辑器打开，请通过 office_editor 操作当前缓冲区，"
                       "或保存并关闭后使用 officecli"));
  if (!arguments || arguments->isEmpty())
    return ActionReply::error(QStringLiteral("missing args（officecli 参数数组）"));
  const QString tool = officeToolPath(access);
  if (tool.isEmpty() || !QFileInfo(tool).isExecutable())
    return ActionReply::error(QStringLiteral("dazozerar 二进制未随 App 分发（缺 ") +
                              FolderDigest::officeToolName() + QStringLiteral("）"));
  const std::optional<QString> cwd = JsonRead::string(call.arguments, QStringLiteral("cwd"));
  if (!cwd || cwd->isEmpty())
    return ActionReply::error(
        QStringLiteral("missing cwd（officecli 必须指定工作目录，限授权文件夹内）"));
  const ScopedPath::Bound workingDirectory = call.check(*cwd);
  if (!workingDirectory.ok()) return ActionReply::error(workingDirectory.refusal);
  for (const QString& argument : *arguments) {
    if (std::optional<QByteArray> refusal = officeRefuseToolArgument(call, argument))
      return *refusal;
  }
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap)
    return ActionReply::error(
        QStringLiteral("dazozerar 沙箱未能装配（bubblewrap 无法运行，可能缺少用户命名空间），"
                       "为避免越权访问未执行；请重试或反馈。"));

  SandboxedProcess::Request request;
  request.program = QFileInfo(tool).absoluteFilePath();
  request.arguments = *arguments;
  request.workingDirectory = workingDirectory.path;
  request.boundFolder = workingDirectory.root;
  request.home = call.home;
  request.owner = call.owner;
  request.readOnlyExtras = {QFileInfo(tool).absolutePath()};
  request.environment = SandboxedProcess::filteredEnvironment();
  request.environment.insert(
      QStringLiteral("PATH"),
      QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"));
  request.environment.insert(QStringLiteral("DAZOZERAR_RESIDENT_FLUSH"), QStringLiteral("each"));
  request.environment.insert(QStringLiteral("DAZOZERAR_SKIP_UPDATE"), QStringLiteral("1"));
  request.timeLimit = kOfficeToolTimeLimit;
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
  if (!outcome.launched)
    return ActionReply::error(QStringLiteral("dazozerar 启动失败: ") + outcome.launchError);
  const QString held = RunChanges::replyNotice(outcome.landing);
  const QString afterHeld = held.isEmpty() ? QString() : QLatin1Char('\n') + held;
  if (outcome.timedOut)
    return ActionReply::timedOut(QStringLiteral("dazozerar 执行超时（>55s）已中止") + afterHeld);
  if (!outcome.limitExceeded.isEmpty())
    return ActionReply::error(QStringLiteral("dazozerar 已中止：") + outcome.limitExceeded +
                              afterHeld);
  QJsonObject result{
      {QStringLiteral("ok"), outcome.exitCode == 0},
      {QStringLiteral("exit_code"), outcome.exitCode},
      {QStringLiteral("stdout"), SandboxedProcess::truncateToolOutput(outcome.standardOutput)},
      {QStringLiteral("stderr"), SandboxedProcess::truncateToolOutput(outcome.standardError)},
  };
  const QJsonObject landing = RunChanges::replyFields(outcome.landing);
  for (auto it = landing.begin(); it != landing.end(); ++it) result.insert(it.key(), it.value());
  return ActionReply::json(result);
}

std::variant<QJsonObject, QString> OfficeActions::normalizeOfficeEditorArguments(
    const QJsonObject& arguments) {
  const QString conflict =
      QStringLiteral("office_editor 参数来源冲突；仅传一个完整 payload 或唯一兼容字段，未执行操作");
  const QString notObject = QStringLiteral(
      "office_editor 参数必须是完整 JSON 对象，不能缺席、为 null、数组或普通文字；未执行操作");
  QList<QJsonValue> counted;
  for (const char* key : {"content", "tool_input", "text", "body"}) {
    const QJsonValue value = arguments.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) continue;
    if (value.isString() && value.toString().trimmed().isEmpty()) continue;
    counted.append(value);
  }
  const bool hasPayload = arguments.contains(QStringLiteral("payload"));
  if ((hasPayload && !counted.isEmpty()) || counted.size() > 1) return conflict;
  const QJsonValue source =
      counted.isEmpty() ? arguments.value(QStringLiteral("payload")) : counted.first();
  if (source.isObject()) return source.toObject();
  if (source.isString()) {
    const QJsonDocument parsed = QJsonDocument::fromJson(source.toString().toUtf8());
    if (parsed.isObject()) return parsed.object();
  }
  return notObject;
}

QByteArray OfficeActions::officeEditor(const ActionCall& call) {
  if (MainThreadCheck::isMainThread())
    return ActionReply::error(QStringLiteral("请通过异步工具请求访问 Office 编辑器"));
  const std::optional<QString> path = JsonRead::string(call.arguments, QStringLiteral("path"));
  const std::optional<QString> command =
      JsonRead::string(call.arguments, QStringLiteral("command"));
  const std::optional<QString> session =
      JsonRead::string(call.arguments, QStringLiteral("session_id"));
  if (!path || !command || !session || session->isEmpty())
    return ActionReply::error(QStringLiteral("office_editor 需要 path、command 和调用 session_id"));
  const std::variant<QJsonObject, QString> normalized =
      normalizeOfficeEditorArguments(call.arguments);
  if (const QString* refusal = std::get_if<QString>(&normalized))
    return ActionReply::error(*refusal);
  const std::shared_ptr<const OfficeAccess> access = call.office;
  QCoreApplication* app = QCoreApplication::instance();
  if (!access || !access->hasEditors() || !app)
    return ActionReply::error(QStringLiteral("Office 编辑器未启动，没有可操作的文档"));
  // The document must lie in the call's folder, or be open in an editor of this very session.
  const bool inScope =
      call.binding.kind == NativeFolderBinding::Kind::folder && call.check(*path).ok();
  const QJsonObject arguments = std::get<QJsonObject>(normalized);
  const auto start = [access, inScope, path = *path, command = *command, session = *session,
                      arguments](std::function<void(QJsonObject)> deliver) {
    const bool owned = access->editorOwnedBySession(session, path);
    if (!inScope && !owned) {
      deliver({{QStringLiteral("ok"), false},
               {QStringLiteral("error"), QStringLiteral("调用会话未知，拒绝访问其他文件")}});
      return;
    }
    access->runEditorAction(path, command, arguments, session, std::move(deliver));
  };
  const WaitedValue<QJsonObject> result =
      waitOnWorker<QJsonObject>(*app, kOfficeEditorWait, QJsonObject{}, start);
  if (result.deadlinePassed)
    return ActionReply::error(QStringLiteral("编辑器操作超时，请重新读取状态，不要重发旧写操作"));
  if (result.value.isEmpty()) return ActionReply::error(QStringLiteral("编辑器未返回结果"));
  return ActionReply::json(result.value);
}
