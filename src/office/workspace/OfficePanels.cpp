#include "office/workspace/OfficePanels.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

QStringList DesktopOfficePanels::chooseFiles(QWidget* parent) {
  return QFileDialog::getOpenFileNames(
      parent, QStringLiteral("打开文件"), QString(),
      QStringLiteral("Office 文档 (*.docx *.doc *.dotx *.xlsx *.xlsm *.xls *.pptx *.pdf *.csv "
                     "*.md *.markdown *.html *.htm)"));
}

std::optional<QString> DesktopOfficePanels::chooseSaveTarget(QWidget* parent,
                                                             const QString& suggestedName,
                                                             const QString& extension) {
  QFileDialog dialog(parent, QStringLiteral("存储为"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(suggestedName);
  if (!extension.isEmpty()) dialog.setNameFilter(QStringLiteral("*.") + extension);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

void DesktopOfficePanels::reveal(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ErrorMessage) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DesktopOfficePanels::openWithSystem(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
