#include "OfficeCommand.h"

#include <QCoreApplication>

#include <cstdio>

// dazozerar: reads workbooks, documents and presentations for the app's folder summaries.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const OfficeCommandResult result = OfficeCommand::run(app.arguments().mid(1));
  std::fwrite(result.out.constData(), 1, size_t(result.out.size()), stdout);
  std::fwrite(result.err.constData(), 1, size_t(result.err.size()), stderr);
  std::fflush(stdout);
  return result.status;
}
