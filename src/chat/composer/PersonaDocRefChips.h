#pragma once

#include "chat/composer/ComposerChipRow.h"
#include "chat/composer/PersonaDocRef.h"

// The chips above the editor naming the persona documents the next message is answered from
// ("@" + file name, each with a remove button), after a divider, scrolling sideways without a
// bar when many. Hidden while there is none; it follows the composer's references.
class PersonaDocRefChips : public ComposerChipRow<PersonaDocRef> {
  Q_OBJECT

 public:
  PersonaDocRefChips(ComposerMentions& mentions, ComposerModel& composer, ThemeManager& theme,
                     QWidget* parent = nullptr);

 private:
  void sync() override;
  QString chipName(const PersonaDocRef& ref) const override;
  QWidget* makeChip(const PersonaDocRef& ref) override;

  QWidget* strip_ = nullptr;
};
