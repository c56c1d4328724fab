#include "chat/composer/PendingAttachmentStrip.h"

#include "chat/composer/AttachmentPreviewCard.h"
#include "chat/composer/ComposerModel.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>

PendingAttachmentStrip::PendingAttachmentStrip(ComposerModel& composer, ThemeManager& theme,
                                               QWidget* parent)
    : QWidget(parent), composer_(composer), theme_(theme), row_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("PendingAttachmentStrip"));
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  row_->addStretch(1);
  connect(&composer_, &ComposerModel::pendingAttachmentsChanged, this, [this] { sync(); });
  sync();
}

QList<AttachmentPreviewCard*> PendingAttachmentStrip::cards() const {
  return findChildren<AttachmentPreviewCard*>(Qt::FindDirectChildrenOnly);
}

void PendingAttachmentStrip::sync() {
  for (AttachmentPreviewCard* card : cards()) {
    row_->removeWidget(card);
    card->hide();
    card->deleteLater();
    card->setParent(nullptr);
  }
  int index = 0;
  for (const MessageAttachment& attachment : composer_.pendingAttachments()) {
    const QString id = attachment.image.id;
    auto* card = new AttachmentPreviewCard(
        attachment, theme_, [this, id] { composer_.removeAttachment(id); }, this);
    row_->insertWidget(index++, card, 0, Qt::AlignVCenter);
  }
  setVisible(index > 0);
}
