#include "core/OfficeToolRun.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

std::optional<QString> runOfficeTool(const QString& tool, const QStringList& arguments,
                                     std::chrono::milliseconds timeout) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(
      QStringLiteral("PATH"),
      QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"));
  environment.insert(QStringLiteral("DAZOZERAR_RESIDENT_FLUSH"), QStringLiteral("each"));
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QProcess::nullDevice());
  // Nobody reads its errors; a pipe nobody drains could stall it.
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(tool, arguments);
  if (!process.waitForStarted()) return std::nullopt;
  if (!process.waitForFinished(int(timeout.count()))) {
    process.terminate();
    if (!process.waitForFinished(1000)) {
      process.kill();
      process.waitForFinished();
    }
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(process.readAllStandardOutput());
  if (decoder.hasError()) return std::nullopt;
  return text;
}
