#include "office/decks/DeckDesktop.h"

#include "platform/Paths.h"
#include "ui/FolderPathSheet.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

std::optional<QString> SystemDeckDesktop::savePath(const QString& title,
                                                   const QString& proposedName,
                                                   const QString& filter) {
  QFileDialog dialog(parent_, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  dialog.setDirectory(Paths::downloadsDirectory());
  dialog.selectFile(proposedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void SystemDeckDesktop::copyText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

void SystemDeckDesktop::openLink(const QUrl& url) { QDesktopServices::openUrl(url); }

void SystemDeckDesktop::reveal(const QString& path) {
  FolderPathSheet::revealOrShow(path, nullptr);
}
