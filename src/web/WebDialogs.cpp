#include "web/WebDialogs.h"

#include "ui/FolderPathSheet.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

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
  FolderPathSheet::openOrShow(QFileInfo(path).absolutePath(), nullptr);
}

int DesktopWebDialogs::ask(QWidget* parent, const QString& title, const QString& text,
                           const QStringList& buttons) {
  // A page's alert or confirm (one or two buttons) is the kit's sheet over the window; it runs
  // no loop of its own, and the page waits for its answer, so the loop runs here.
  if (parent && !buttons.isEmpty() && buttons.size() <= 2) {
    auto* sheet = new KitConfirmSheet(parent, {.title = title,
                                               .message = text,
                                               .confirm = buttons.at(0),
                                               .cancel = buttons.value(1, QStringLiteral("取消")),
                                               .isDestructive = false});
    std::optional<bool> answer;
    QEventLoop loop;
    QObject::connect(sheet, &KitConfirmSheet::finished, &loop, [&](bool confirmed) {
      answer = confirmed;
      loop.quit();
    });
    // Gone with its window before an answer: closed without a button.
    QObject::connect(sheet, &QObject::destroyed, &loop, &QEventLoop::quit);
    sheet->open();
    if (buttons.size() == 1) {
      sheet->cancelButton()->hide();
      sheet->confirmButton()->setFocus(Qt::OtherFocusReason);
    }
    loop.exec();
    if (!answer) return -1;
    if (*answer) return 0;
    return buttons.size() == 2 ? 1 : -1;
  }
  QMessageBox box(parent);
  box.setWindowTitle(title);
  box.setText(title);
  box.setInformativeText(text);
  QList<QAbstractButton*> added;
  for (const QString& button : buttons)
    added << box.addButton(button,
                           added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
  box.exec();
  return static_cast<int>(added.indexOf(box.clickedButton()));
}

std::optional<QString> DesktopWebDialogs::askText(QWidget* parent, const QString& title,
                                                  const QString& text, const QString& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(text);
  dialog.setTextValue(initial);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}
