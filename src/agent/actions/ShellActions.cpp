#include "agent/actions/ShellActions.h"

#include "agent/actions/SandboxedProcess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/NativeActionLimits.h"
#include "agent/server/ScopedPath.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr qint64 kShellLimitMaxMillis = NativeActionLimits::shellTimeLimit.count();
constexpr qint64 kShellLimitMinMillis = NativeActionLimits::shellMinTimeLimit.count();

// zsh where the system has it, as the agent's commands expect; bash otherwise.
QString shellLoginProgram() {
  const QString zsh = QStringLiteral("/bin/zsh");
  if (QFileInfo(zsh).isExecutable()) return zsh;
  return QStringLiteral("/bin/bash");
}

// What the reply says of the git and direnv entries the command made in the bound folder and
// the sandbox took out after it; empty when it made none.
QString shellTakenOutNote(const SandboxedProcess::Outcome& outcome) {
  if (outcome.hooksTakenOut.isEmpty()) return {};
  QStringList lines;
  for (const SandboxedProcess::TakenOut& entry : outcome.hooksTakenOut)
    lines << (entry.location.isEmpty() ? entry.path + QStringLiteral("（已删除）")
                                       : entry.path + QStringLiteral(" → ") + entry.location);
  return QStringLiteral(
             "命令新建的 git 或 direnv 文件会在用户下次使用该文件夹时运行代码，"
             "智能体不能创建，已移出：") +
         lines.join(QStringLiteral("；"));
}

}  // namespace

std::chrono::milliseconds ShellActions::shellTimeout(const QJsonObject& arguments) {
  const std::optional<qint64> given = JsonRead::integer(arguments, QStringLiteral("timeout_ms"));
  if (!given) return std::chrono::milliseconds(kShellLimitMaxMillis);
  return std::chrono::milliseconds(std::clamp(*given, kShellLimitMinMillis, kShellLimitMaxMillis));
}

QByteArray ShellActions::shellExec(const ActionCall& call) {
  const std::optional<QString> command =
      JsonRead::string(call.arguments, QStringLiteral("command"));
  if (!command || command->isEmpty()) return ActionReply::error(QStringLiteral("missing command"));
  if (call.binding.kind != NativeFolderBinding::Kind::folder)
    return ActionReply::error(call.binding.reason);
  const std::optional<QString> folder = ScopedPath::canonicalPath(call.binding.path);
  if (!folder) return ActionReply::error(call.binding.reason);
  // A folder inside a credential or app folder would be covered in the sandbox as a whole; the
  // file actions refuse every path there, and so does the shell, with their text.
  const ScopedPath::Bound inScope = call.check(*folder);
  if (!inScope.ok()) return ActionReply::error(inScope.refusal);

  QString workingDirectory = *folder;
  const std::optional<QString> cwd = JsonRead::string(call.arguments, QStringLiteral("cwd"));
  if (cwd && !cwd->isEmpty()) {
    const ScopedPath::Bound bound = call.check(*cwd);
    if (!bound.ok()) return ActionReply::error(bound.refusal);
    workingDirectory = bound.path;
  }

  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap) {
    AppLogger::shared().log(
        QStringLiteral("NativeAPI"),
        QStringLiteral("✗ shell_exec 沙箱不可用（bubblewrap 无法运行），拒绝执行"));
    return ActionReply::error(
        QStringLiteral("shell_exec 沙箱未能装配（bubblewrap 无法运行，可能缺少用户命名空间），"
                       "为避免越权访问未执行；请重试或反馈。"));
  }

  const std::chrono::milliseconds limit = shellTimeout(call.arguments);
  SandboxedProcess::Request request;
  request.program = shellLoginProgram();
  request.arguments = {QStringLiteral("-lc"), *command};
  request.workingDirectory = workingDirectory;
  request.boundFolder = *folder;
  request.home = call.home;
  request.environment = SandboxedProcess::filteredEnvironment();
  request.timeLimit = limit;
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
  if (!outcome.launched)
    return ActionReply::error(QStringLiteral("shell_exec 启动失败: ") + outcome.launchError);
  const QString takenOut = shellTakenOutNote(outcome);
  const QString afterTakenOut = takenOut.isEmpty() ? QString() : QLatin1Char('\n') + takenOut;
  if (outcome.timedOut) {
    return ActionReply::timedOut(
        QStringLiteral("shell_exec 执行超时（>") + QString::number(limit.count() / 1000) +
        QStringLiteral("s）已中止（含派生的子进程，已整棵杀掉）") + afterTakenOut);
  }
  if (!outcome.limitExceeded.isEmpty())
    return ActionReply::error(QStringLiteral("shell_exec 已中止：") + outcome.limitExceeded +
                              QStringLiteral("（含派生的子进程）") + afterTakenOut);
  QJsonObject result{
      {QStringLiteral("exit_code"), outcome.exitCode},
      {QStringLiteral("stdout"), SandboxedProcess::truncateShellOutput(outcome.standardOutput)},
      {QStringLiteral("stderr"), SandboxedProcess::truncateShellOutput(outcome.standardError)},
  };
  if (!takenOut.isEmpty()) result.insert(QStringLiteral("notice"), takenOut);
  return ActionReply::ok(result);
}
