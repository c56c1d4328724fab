#include "features/expense/ExpenseOpenPanel.h"

#include <QFileDialog>

QString invoiceFileFilter() {
  QStringList globs;
  for (const char* suffix : {"pdf", "jpg", "jpeg", "png", "webp", "bmp", "gif"}) {
    const QString lower = QString::fromLatin1(suffix);
    globs << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
  }
  return QStringLiteral("发票文件 (") + globs.join(u' ') + u')';
}

QFileDialog* openInvoicePanel(QWidget* parent, std::function<void(const QList<QUrl>&)> chosen) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("invoiceOpenPanel"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(invoiceFileFilter());
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("上传"));
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                   [chosen = std::move(chosen)](const QStringList& files) {
                     QList<QUrl> urls;
                     for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
                     if (!urls.isEmpty()) chosen(urls);
                   });
  dialog->open();
  return dialog;
}
