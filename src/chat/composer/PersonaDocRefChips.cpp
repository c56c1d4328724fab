#include "chat/composer/PersonaDocRefChips.h"

#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"

#include <QScrollArea>
#include <QVBoxLayout>

PersonaDocRefChips::PersonaDocRefChips(ComposerMentions& mentions, ComposerModel& composer,
                                       ThemeManager& theme, QWidget* parent)
    : ComposerChipRow(mentions, composer, theme, parent) {
  setObjectName(QStringLiteral("PersonaDocRefChips"));
  auto* column = kitColumn(this, {}, 0);
  column->addWidget(composerListDivider(this));
  auto* scroll = kitScrollArea(this);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  strip_ = new QWidget(scroll);
  strip_->setAutoFillBackground(false);
  row_ = kitRow(strip_, {14, 6, 14, 6}, 6);
  row_->addStretch(1);
  scroll->setWidget(strip_);
  column->addWidget(scroll);
  // The references change on an insert or a removal, a send and a session switch.
  connect(&mentions_, &ComposerMentions::changed, this, &PersonaDocRefChips::sync);
  connect(&composer_, &ComposerModel::turnDispatched, this, &PersonaDocRefChips::sync);
  connect(&composer_, &ComposerModel::sessionSwitched, this, &PersonaDocRefChips::sync);
  sync();
}

void PersonaDocRefChips::sync() {
  // One line of chips: the strip is as tall as its chips.
  if (showChips(composer_.personaDocRefs))
    if (auto* scroll = findChild<QScrollArea*>())
      scroll->setFixedHeight(strip_->sizeHint().height());
}

QString PersonaDocRefChips::chipName(const PersonaDocRef& ref) const {
  return ref.fileName;
}

QWidget* PersonaDocRefChips::makeChip(const PersonaDocRef& ref) {
  const ComposerRefChip kind{.objectName = QStringLiteral("PersonaDocRefChip"),
                             .symbol = QStringLiteral("person.text.rectangle"),
                             .font = appFont(15),
                             .toolTip = QStringLiteral("本条消息以这份分身资料为准"),
                             .removeObjectName = QStringLiteral("RemovePersonaDoc"),
                             .removeToolTip = QStringLiteral("不再指定这份资料"),
                             .removeAccessiblePrefix = QStringLiteral("不再指定 ")};
  const Theme& colours = theme_.currentTheme();
  return kind.make(ref.fileName, colours.accent, colours, strip_,
                   [this, id = ref.uploadId] { mentions_.removePersonaDoc(id); });
}
