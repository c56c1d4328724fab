#pragma once

#include "chat/composer/ComposerRules.h"

#include <QList>
#include <QWidget>

class ComposerMentions;
class ComposerModel;
class QHBoxLayout;
class ThemeManager;

// The chips above the editor naming the files the next message refers to ("@" + name, each
// with a remove button that takes the file and its mention text out). Hidden while none is
// mentioned; it follows the composer's list of mentioned files.
class MentionedFileChips : public QWidget {
  Q_OBJECT

 public:
  MentionedFileChips(ComposerMentions& mentions, ComposerModel& composer, ThemeManager& theme,
                     QWidget* parent = nullptr);

  // The chips' texts, in order.
  QStringList chipTexts() const;

 private:
  void sync();
  QWidget* makeChip(const ComposerRules::MentionedFile& file);

  ComposerMentions& mentions_;
  ComposerModel& composer_;
  ThemeManager& theme_;
  QHBoxLayout* row_;
  QList<ComposerRules::MentionedFile> shown_;
};
