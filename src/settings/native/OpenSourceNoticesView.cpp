#include "settings/native/OpenSourceNoticesView.h"

#include "settings/native/SettingsLook.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QString OpenSourceNoticesView::noticesText() {
  QFile file(QStringLiteral(":/velto/THIRD-PARTY-NOTICES.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

OpenSourceNoticesView::OpenSourceNoticesView(ThemeManager& theme, QWidget* parent)
    : KitSheet(QStringLiteral("开源许可"),
               {.width = 680,
                .height = 560,
                .resizable = true,
                .least = QSize(0, 0),
                .padding = 20,
                .spacing = 10,
                .modality = Qt::NonModal},
               parent),
      text_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("openSourceNotices"));
  QVBoxLayout* column = this->column();
  column->setContentsMargins(20, 20, 20, 16);
  column->addWidget(SettingsLook::label(QStringLiteral("开源许可"), appFont(15, QFont::DemiBold),
                                        theme, SettingsLook::text(), this));
  column->addWidget(SettingsLook::label(
      QStringLiteral("Velto 使用了以下开源软件，各自按其许可证使用，许可证全文如下。"), appFont(11),
      theme, SettingsLook::secondary(), this));
  text_->setReadOnly(true);
  // The licences are laid out for a fixed-width face, as their authors wrote them.
  text_->setFont(appFixedWidthFont(11));
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QString notices = noticesText();
  text_->setPlainText(notices.isEmpty() ? QStringLiteral("此版本未附带开源许可文件。") : notices);
  column->addWidget(text_, 1);
  connect(addButtons(QStringLiteral("完成")), &KitButton::clicked, this, &QDialog::accept);
}
