#include "app/ConfirmationDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace ConfirmationDialog {

ConfirmAsker asker(std::function<QWidget*()> parent) {
  return [parent = std::move(parent)](const Confirmation& question,
                                      std::function<void(bool)> answer) {
    auto* box = new QMessageBox(parent ? parent() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(question.title);
    box->setText(question.title);
    box->setInformativeText(question.text);
    QPushButton* accept = box->addButton(question.acceptLabel, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, accept, answer = std::move(answer)](int) { answer(box->clickedButton() == accept); });
    box->open();
  };
}

}  // namespace ConfirmationDialog
