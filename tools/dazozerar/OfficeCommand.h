#pragma once

#include <QByteArray>
#include <QStringList>

// One run of the office tool: the command line (without the program's name) in, standard
// output, standard error and the exit status out. 0: done; 1: the file or the path inside it
// could not be read; 2: the command line is wrong (an unknown command among them).
struct OfficeCommandResult {
  int status = 0;
  QByteArray out;
  QByteArray err;
};

namespace OfficeCommand {

OfficeCommandResult run(const QStringList& arguments);

}  // namespace OfficeCommand
