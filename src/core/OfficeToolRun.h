#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs the office command-line tool that ships beside the program and waits for it: its
// standard output as UTF-8 text, or nothing when it does not start, fails, runs past `timeout`
// (it is stopped then) or writes what is not UTF-8. Blocks; call it off the main thread.
std::optional<QString> runOfficeTool(const QString& tool, const QStringList& arguments,
                                     std::chrono::milliseconds timeout);
