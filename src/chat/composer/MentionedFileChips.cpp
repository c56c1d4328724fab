#include "chat/composer/MentionedFileChips.h"

#include "chat/composer/ComposerCapsule.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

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
  while (row_->count() > 1) {
    QLayoutItem* item = row_->takeAt(0);
    delete item->widget();
    delete item;
  }
  for (qsizetype i = 0; i < files.size(); ++i) row_->insertWidget(int(i), makeChip(files.at(i)));
}

QWidget* MentionedFileChips::makeChip(const ComposerRules::MentionedFile& file) {
  const Theme& colours = theme_.currentTheme();
  auto* chip = new ComposerCapsule(11, this);
  chip->setObjectName(QStringLiteral("MentionedFileChip"));
  QColor fill = colours.primary;
  fill.setAlphaF(0.10);
  QColor edge = colours.primary;
  edge.setAlphaF(0.20);
  chip->setColours(fill, edge, 0.5);
  auto* layout = kitRow(chip, {8, 4, 8, 4}, 4);
  auto* icon = new QLabel(chip);
  icon->setPixmap(
      Icons::pixmap(QStringLiteral("doc"), colours.primary, 11, chip->devicePixelRatioF()));
  auto* name = new QLabel(u'@' + file.name, chip);
  ComposerColors::setTextColour(name, colours.primary);
  auto* remove = new QToolButton(chip);
  remove->setObjectName(QStringLiteral("RemoveMention"));
  remove->setAutoRaise(true);
  remove->setAccessibleName(QStringLiteral("移除 @") + file.name);
  QColor cross = colours.textSecondary;
  cross.setAlphaF(0.7);
  remove->setIcon(Icons::pixmap(QStringLiteral("xmark"), cross, 11, chip->devicePixelRatioF()));
  connect(remove, &QToolButton::clicked, this,
          [this, file] { mentions_.removeMentioned(file.name, file.path); });
  layout->addWidget(icon);
  layout->addWidget(name);
  layout->addWidget(remove);
  return chip;
}
