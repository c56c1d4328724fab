#include "web/WebDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

std::optional<QString> DesktopWebDialogs::saveFileName(QWidget* parent,
                                                       const QString& suggestedName) {
  const QString path = QFileDialog::getSaveFileName(parent, {}, suggestedName);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QStringList DesktopWebDialogs::openFiles(QWidget* parent, bool directories, bool multiple) {
  if (directories) {
    const QString folder = QFileDialog::getExistingDirectory(parent);
    return folder.isEmpty() ? QStringList{} : QStringList{folder};
  }
  if (multiple) return QFileDialog::getOpenFileNames(parent);
  const QString file = QFileDialog::getOpenFileName(parent);
  return file.isEmpty() ? QStringList{} : QStringList{file};
}

bool DesktopWebDialogs::openExternally(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void DesktopWebDialogs::revealFile(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
