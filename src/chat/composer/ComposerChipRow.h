#pragma once

#include "chat/composer/ComposerRefChip.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

class ComposerMentions;
class ComposerModel;

// A row of removable chips above the editor, one for each item of a list the composer keeps
// (the mentioned files, the persona documents): hidden while the list is empty, rebuilt only
// when the list differs from the chips shown, and in the new colours after a theme change.
template <typename Item>
class ComposerChipRow : public QWidget {
 public:
  // The chips' texts, in order.
  QStringList chipTexts() const {
    QStringList texts;
    for (const Item& item : shown_) texts.append(u'@' + chipName(item));
    return texts;
  }

 protected:
  ComposerChipRow(ComposerMentions& mentions, ComposerModel& composer, ThemeManager& theme,
                  QWidget* parent)
      : QWidget(parent), mentions_(mentions), composer_(composer), theme_(theme) {
    connect(&theme_, &ThemeManager::themeChanged, this, [this] {
      shown_.clear();
      sync();
    });
  }

  // Shows `items` in `row_`; true when the chips were made again.
  bool showChips(const QList<Item>& items) {
    setVisible(!items.isEmpty());
    if (items == shown_ && row_->count() == items.size() + 1) return false;
    shown_ = items;
    QList<QWidget*> chips;
    for (const Item& item : items) chips.append(makeChip(item));
    replaceComposerChips(row_, chips);
    return true;
  }

  virtual void sync() = 0;
  virtual QString chipName(const Item& item) const = 0;
  virtual QWidget* makeChip(const Item& item) = 0;

  ComposerMentions& mentions_;
  ComposerModel& composer_;
  ThemeManager& theme_;
  QHBoxLayout* row_ = nullptr;

 private:
  QList<Item> shown_;
};
