#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <chrono>

struct ActionCall;

// `shell_exec`: one command line of the agent, run by a login shell inside the sandbox of
// `SandboxedProcess`, bounded in time, with both outputs cut for the reply.
namespace ShellActions {

QByteArray shellExec(const ActionCall& call);
// The time limit of a call: `timeout_ms` clamped to 1..55 s, 55 s without it.
std::chrono::milliseconds shellTimeout(const QJsonObject& arguments);

}  // namespace ShellActions
