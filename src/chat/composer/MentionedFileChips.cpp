#include "chat/composer/MentionedFileChips.h"

#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "ui/KitLayout.h"

MentionedFileChips::MentionedFileChips(ComposerMentions& mentions, ComposerModel& composer,
                                       ThemeManager& theme, QWidget* parent)
    : ComposerChipRow(mentions, composer, theme, parent) {
  setObjectName(QStringLiteral("MentionedFileChips"));
  row_ = kitRow(this, {14, 6, 14, 6}, 6);
  row_->addStretch(1);
  // The list changes on a confirm or removal, and is emptied by a send or a session switch,
  // which both touch the input text.
  connect(&mentions_, &ComposerMentions::changed, this, &MentionedFileChips::sync);
  connect(&composer_, &ComposerModel::inputTextChanged, this, &MentionedFileChips::sync);
  connect(&composer_, &ComposerModel::turnDispatched, this, &MentionedFileChips::sync);
  sync();
}

void MentionedFileChips::sync() {
  showChips(composer_.mentionedFiles);
}

QString MentionedFileChips::chipName(const ComposerRules::MentionedFile& file) const {
  return file.name;
}

QWidget* MentionedFileChips::makeChip(const ComposerRules::MentionedFile& file) {
  const ComposerRefChip kind{.objectName = QStringLiteral("MentionedFileChip"),
                             .symbol = QStringLiteral("doc"),
                             .removeObjectName = QStringLiteral("RemoveMention"),
                             .removeAccessiblePrefix = QStringLiteral("移除 ")};
  const Theme& colours = theme_.currentTheme();
  return kind.make(file.name, colours.primary, colours, this,
                   [this, file] { mentions_.removeMentioned(file.name, file.path); });
}
