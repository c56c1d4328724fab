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
#include <mutex>

namespace {

constexpr qint64 kShellLimitMaxMillis = NativeActionLimits::shellTimeLimit.count();
constexpr qint64 kShellLimitMinMillis = NativeActionLimits::shellMinTimeLimit.count();

// The shell a test chose for the commands in place of the machine's; empty while none did.
std::mutex& shellChoiceMutex() {
  static std::mutex mutex;
  return mutex;
}
QString& shellChosenProgram() {
  static QString chosen;
  return chosen;
}

}  // namespace

QString ShellActions::shellProgram() {
  {
    const std::lock_guard<std::mutex> lock(shellChoiceMutex());
    if (!shellChosenProgram().isEmpty()) return shellChosenProgram();
  }
  const QString zsh = QStringLiteral("/bin/zsh");
  if (QFileInfo(zsh).isExecutable()) return zsh;
  return QStringLiteral("/bin/bash");
}

// Declared for the tests alone (tests/agent/ShellChoice.h), which run the commands under each
// shell the app may pick.
namespace ShellActions {
void chooseShellForTests(const QString& program);
}
void ShellActions::chooseShellForTests(const QString& program) {
  const std::lock_guard<std::mutex> lock(shellChoiceMutex());
  shellChosenProgram() = program;
}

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
  request.program = shellProgram();
  request.arguments = {QStringLiteral("-lc"), *command};
  request.workingDirectory = workingDirectory;
  request.boundFolder = *folder;
  request.home = call.home;
  request.owner = call.owner;
  request.environment = SandboxedProcess::filteredEnvironment();
  request.timeLimit = limit;
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
  if (!outcome.launched)
    return ActionReply::error(QStringLiteral("shell_exec 启动失败: ") + outcome.launchError);
  // What the run changed is judged and landed whether or not it ended by itself.
  const QString held = RunChanges::replyNotice(outcome.landing);
  const QString afterHeld = held.isEmpty() ? QString() : QLatin1Char('\n') + held;
  if (outcome.timedOut) {
    return ActionReply::timedOut(
        QStringLiteral("shell_exec 执行超时（>") + QString::number(limit.count() / 1000) +
        QStringLiteral("s）已中止（含派生的子进程，已整棵杀掉）") + afterHeld);
  }
  if (!outcome.limitExceeded.isEmpty())
    return ActionReply::error(QStringLiteral("shell_exec 已中止：") + outcome.limitExceeded +
                              QStringLiteral("（含派生的子进程）") + afterHeld);
  QJsonObject result{
      {QStringLiteral("exit_code"), outcome.exitCode},
      {QStringLiteral("stdout"), SandboxedProcess::truncateShellOutput(outcome.standardOutput)},
      {QStringLiteral("stderr"), SandboxedProcess::truncateShellOutput(outcome.standardError)},
  };
  const QJsonObject landing = RunChanges::replyFields(outcome.landing);
  for (auto it = landing.begin(); it != landing.end(); ++it) result.insert(it.key(), it.value());
  // What the command left running in the background ended with the sandbox; the agent is told,
  // so that it does not count on a server or a watcher it started.
  if (outcome.leftBehind > 0) {
    const QString ended = QStringLiteral("命令留下的 ") + QString::number(outcome.leftBehind) +
                          QStringLiteral(" 个后台进程已结束");
    const QString notice = result.value(QStringLiteral("notice")).toString();
    result.insert(QStringLiteral("notice"),
                  notice.isEmpty() ? ended : notice + QLatin1Char('\n') + ended);
  }
  return ActionReply::ok(result);
}
