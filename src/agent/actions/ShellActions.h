#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>

struct ActionCall;

// `shell_exec`: one command line of the agent, run by a login shell inside the sandbox of
// `SandboxedProcess`, bounded in time, with both outputs cut for the reply.
namespace ShellActions {

QByteArray shellExec(const ActionCall& call);
// The time limit of a call: `timeout_ms` clamped to 1..55 s, 55 s without it.
std::chrono::milliseconds shellTimeout(const QJsonObject& arguments);
// The login shell that runs the commands: zsh where the system has it, as the agent's commands
// expect; bash otherwise.
QString shellProgram();

}  // namespace ShellActions
