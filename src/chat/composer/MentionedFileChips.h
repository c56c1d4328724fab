#pragma once

#include "chat/composer/ComposerChipRow.h"
#include "chat/composer/ComposerRules.h"

// The chips above the editor naming the files the next message refers to ("@" + name, each
// with a remove button that takes the file and its mention text out). Hidden while none is
// mentioned; it follows the composer's list of mentioned files.
class MentionedFileChips : public ComposerChipRow<ComposerRules::MentionedFile> {
  Q_OBJECT

 public:
  MentionedFileChips(ComposerMentions& mentions, ComposerModel& composer, ThemeManager& theme,
                     QWidget* parent = nullptr);

 private:
  void sync() override;
  QString chipName(const ComposerRules::MentionedFile& file) const override;
  QWidget* makeChip(const ComposerRules::MentionedFile& file) override;
};
