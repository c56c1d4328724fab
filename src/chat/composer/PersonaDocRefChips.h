#pragma once

#include "chat/composer/PersonaDocRef.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class ComposerMentions;
class ComposerModel;
class QHBoxLayout;
class ThemeManager;

// The chips above the editor naming the persona documents the next message is answered from
// ("@" + file name, each with a remove button), after a divider, scrolling sideways without a
// bar when many. Hidden while there is none; it follows the composer's references.
class PersonaDocRefChips : public QWidget {
  Q_OBJECT

 public:
  PersonaDocRefChips(ComposerMentions& mentions, ComposerModel& composer, ThemeManager& theme,
                     QWidget* parent = nullptr);

  // The chips' texts, in order.
  QStringList chipTexts() const;

 private:
  void sync();
  QWidget* makeChip(const PersonaDocRef& ref);

  ComposerMentions& mentions_;
  ComposerModel& composer_;
  ThemeManager& theme_;
  QWidget* strip_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QList<PersonaDocRef> shown_;
};
