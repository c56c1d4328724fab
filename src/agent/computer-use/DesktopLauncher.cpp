#include "agent/computer-use/DesktopLauncher.h"

#include "agent/computer-use/DesktopApplication.h"
#include "platform/Paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

class SystemDesktopLauncher : public DesktopLauncher {
 public:
  bool open(const QString& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }

  bool reveal(const QString& path) override {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() == QDBusMessage::ReplyMessage) return true;
    const QFileInfo info(path);
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(info.isDir() ? path : info.absolutePath()));
  }

  QString launch(const DesktopApplication& app) override {
    if (app.command.isEmpty()) return QStringLiteral("没有可执行的命令");
    const QString program = QStandardPaths::findExecutable(app.command.first());
    if (program.isEmpty()) return QStringLiteral("找不到程序 ") + app.command.first();
    if (!QProcess::startDetached(program, app.command.mid(1), Paths::home()))
      return QStringLiteral("无法启动 ") + program;
    return {};
  }
};

}  // namespace

DesktopLauncher& DesktopLauncher::system() {
  static SystemDesktopLauncher launcher;
  return launcher;
}
