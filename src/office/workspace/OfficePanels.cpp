#include "office/workspace/OfficePanels.h"

#include "ui/FolderPathSheet.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Where a save panel starts: the user's documents, else home; never the process's working
// folder, which for an app started from a launcher says nothing to the user.
QString saveStartFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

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
  dialog.setDirectory(saveStartFolder());
  dialog.selectFile(suggestedName);
  if (!extension.isEmpty()) dialog.setNameFilter(QStringLiteral("*.") + extension);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

void DesktopOfficePanels::reveal(const QString& path) {
  FolderPathSheet::revealOrShow(path, nullptr);
}

void DesktopOfficePanels::openWithSystem(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
