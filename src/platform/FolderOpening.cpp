#include "platform/FolderOpening.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// What xdg-open's exit codes say, in the user's words.
QString exitReason(int code) {
  if (code == 2) return QStringLiteral("文件夹已不在");
  if (code == 3)
    return QStringLiteral("这台电脑上没有能打开文件夹的程序，装上一个文件管理器后就能直接打开");
  return QStringLiteral("打开文件夹的程序没能打开它（xdg-open 退出码 %1）").arg(code);
}

}  // namespace

namespace FolderOpening {

void open(const QString& folder, QObject* context,
          std::function<void(const QString& reason)> failed) {
  const QPointer<QObject> owner(context);
  const auto fail = [owner, failed](const QString& reason) {
    if (!owner || !failed) return;
    QMetaObject::invokeMethod(
        owner, [owner, failed, reason] { failed(reason); }, Qt::QueuedConnection);
  };
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Qt's own opener may still reach the desktop another way (a portal, a desktop's own tool);
    // it says only whether it found one.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
      fail(
          QStringLiteral("这台电脑上没有 xdg-open，装上 xdg-utils 和一个文件管理器后就能直接打开"));
    return;
  }
  // No parent: a file manager that xdg-open waits on outlives whatever asked for it, and ending
  // the app must not end it; the process object goes once it ended.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({folder});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, fail](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     fail(QStringLiteral("xdg-open 无法启动"));
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, process,
                   [process, fail](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if (status != QProcess::NormalExit || code != 0) fail(exitReason(code));
                   });
  process->start();
}

}  // namespace FolderOpening
