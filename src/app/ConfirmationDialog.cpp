#include "app/ConfirmationDialog.h"

#include "ui/KitConfirmSheet.h"

#include <QApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace ConfirmationDialog {

ConfirmAsker asker(std::function<QWidget*()> parent) {
  return [parent = std::move(parent)](const Confirmation& question,
                                      std::function<void(bool)> answer) {
    QWidget* host = parent ? parent() : nullptr;
    if (!host) host = QApplication::activeWindow();
    // With no window open the sheet gets a small window of its own, gone with the answer.
    QWidget* ownWindow = nullptr;
    if (!host) {
      ownWindow = new QWidget(nullptr, Qt::Dialog);
      ownWindow->setWindowTitle(question.title);
      ownWindow->setAttribute(Qt::WA_DeleteOnClose);
      ownWindow->resize(460, 260);
      ownWindow->show();
      host = ownWindow;
    }
    // One answer: closing the sheet's own window counts as no.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto reply = [once](bool confirmed) {
      if (!*once) return;
      const auto give = std::exchange(*once, nullptr);
      give(confirmed);
    };
    KitConfirmSheet* sheet = KitConfirmSheet::ask(
        host,
        {.title = question.title,
         .message = question.text,
         .confirm = question.acceptLabel,
         .cancel = question.cancelLabel.isEmpty() ? QStringLiteral("取消") : question.cancelLabel,
         .isDestructive = question.isDestructive,
         .detail = question.detail},
        [ownWindow = QPointer<QWidget>(ownWindow), reply](bool confirmed) {
          reply(confirmed);
          if (ownWindow) ownWindow->close();
        });
    sheet->setObjectName(QStringLiteral("ConfirmationSheet"));
    if (ownWindow) QObject::connect(ownWindow, &QObject::destroyed, [reply] { reply(false); });
  };
}

}  // namespace ConfirmationDialog
