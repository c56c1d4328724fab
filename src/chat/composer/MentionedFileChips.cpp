#include "chat/composer/MentionedFileChips.h"

#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerRefChip.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>

MentionedFileChips::MentionedFileChips(ComposerMentions& mentions, ComposerModel& composer,
                                       ThemeManager& theme, QWidget* parent)
    : QWidget(parent), mentions_(mentions), composer_(composer), theme_(theme) {
  setObjectName(QStringLiteral("MentionedFileChips"));
  row_ = kitRow(this, {14, 6, 14, 6}, 6);
  row_->addStretch(1);
  // The list changes on a confirm or removal, and is emptied by a send or a session switch,
  // which both touch the input text.
  connect(&mentions_, &ComposerMentions::changed, this, &MentionedFileChips::sync);
  connect(&composer_, &ComposerModel::inputTextChanged, this, &MentionedFileChips::sync);
  connect(&composer_, &ComposerModel::turnDispatched, this, &MentionedFileChips::sync);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    shown_.clear();
    sync();
  });
  sync();
}

QStringList MentionedFileChips::chipTexts() const {
  QStringList texts;
  for (const ComposerRules::MentionedFile& file : shown_) texts.append(u'@' + file.name);
  return texts;
}

void MentionedFileChips::sync() {
  const QList<ComposerRules::MentionedFile>& files = composer_.mentionedFiles;
  setVisible(!files.isEmpty());
  if (files == shown_ && row_->count() == files.size() + 1) return;
  shown_ = files;
  QList<QWidget*> chips;
  for (const ComposerRules::MentionedFile& file : files) chips.append(makeChip(file));
  replaceComposerChips(row_, chips);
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
