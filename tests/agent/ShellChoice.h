#pragma once

#include <QString>

namespace ShellActions {

// Makes `program` the login shell of every later command, in place of the machine's choice; the
// empty text gives the choice back. Defined beside `shellProgram`, declared for the tests alone.
void chooseShellForTests(const QString& program);

}  // namespace ShellActions
