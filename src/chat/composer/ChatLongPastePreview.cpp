#include "chat/composer/ChatLongPastePreview.h"

#include "chat/composer/ComposerRules.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChatLongPastePreview::ChatLongPastePreview(const QString& fullText, std::function<void()> onRemove,
                                           QWidget* parent)
    : QFrame(parent, Qt::Popup),
      text_(new QPlainTextEdit(this)),
      copy_(new QPushButton(QStringLiteral("复制全文"), this)),
      remove_(new QPushButton(QStringLiteral("移除"), this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setFixedSize(480, 340);

  auto* header = new QLabel(QStringLiteral("已粘贴 ") +
                                QString::number(ComposerRules::characterCount(fullText)) +
                                QStringLiteral(" 字 · 发送时按原文整段发出"),
                            this);
  header->setFont(appFont(12, QFont::Medium));
  header->setForegroundRole(QPalette::PlaceholderText);

  text_->setReadOnly(true);
  text_->setFont(appFont(12));
  text_->setPlainText(fullText);

  copy_->setFixedWidth(96);
  remove_->setFixedWidth(96);
  connect(copy_, &QPushButton::clicked, this, [fullText] {
    // Plain text only: the pasted text went in as plain text.
    auto* data = new QMimeData;
    data->setText(fullText);
    QGuiApplication::clipboard()->setMimeData(data);
  });
  connect(remove_, &QPushButton::clicked, this, [this, onRemove = std::move(onRemove)] {
    close();
    if (onRemove) onRemove();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy_);
  buttons->addStretch();
  buttons->addWidget(remove_);
  auto* column = kitColumn(this, {12, 10, 12, 10}, 8);
  column->addWidget(header);
  column->addWidget(text_, 1);
  column->addLayout(buttons);
}

void ChatLongPastePreview::showBelow(const QRect& anchor) {
  move(anchor.left(), anchor.bottom() + 4);
  show();
}
