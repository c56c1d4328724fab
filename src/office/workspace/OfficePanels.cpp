#include "office/workspace/OfficePanels.h"

#include "platform/FileManagerReveal.h"

#include <QDesktopServices>
#include <QFileDialog>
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

void DesktopOfficePanels::reveal(const QString& path) { revealInFileManager(path); }

void DesktopOfficePanels::openWithSystem(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
