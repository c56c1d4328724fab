#include "chat/composer/PersonaDocRefChips.h"

#include "chat/composer/ComposerCapsule.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

PersonaDocRefChips::PersonaDocRefChips(ComposerMentions& mentions, ComposerModel& composer,
                                       ThemeManager& theme, QWidget* parent)
    : QWidget(parent), mentions_(mentions), composer_(composer), theme_(theme) {
  setObjectName(QStringLiteral("PersonaDocRefChips"));
  auto* column = kitColumn(this, {}, 0);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  ComposerColors::setTextColour(divider, ComposerColors::light().listDivider);
  column->addWidget(divider);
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
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    shown_.clear();
    sync();
  });
  sync();
}

QStringList PersonaDocRefChips::chipTexts() const {
  QStringList texts;
  for (const PersonaDocRef& ref : shown_) texts.append(u'@' + ref.fileName);
  return texts;
}

void PersonaDocRefChips::sync() {
  const QList<PersonaDocRef>& refs = composer_.personaDocRefs;
  setVisible(!refs.isEmpty());
  if (refs == shown_ && row_->count() == refs.size() + 1) return;
  shown_ = refs;
  while (row_->count() > 1) {
    QLayoutItem* item = row_->takeAt(0);
    delete item->widget();
    delete item;
  }
  for (qsizetype i = 0; i < refs.size(); ++i) row_->insertWidget(int(i), makeChip(refs.at(i)));
  // One line of chips: the strip is as tall as its chips.
  if (auto* scroll = findChild<QScrollArea*>()) scroll->setFixedHeight(strip_->sizeHint().height());
}

QWidget* PersonaDocRefChips::makeChip(const PersonaDocRef& ref) {
  const QColor accent = theme_.currentTheme().accent;
  auto* chip = new ComposerCapsule(11, strip_);
  chip->setObjectName(QStringLiteral("PersonaDocRefChip"));
  chip->setToolTip(QStringLiteral("本条消息以这份分身资料为准"));
  chip->setColours(withOpacity(accent, 0.10), withOpacity(accent, 0.20), 0.5);
  auto* layout = kitRow(chip, {8, 4, 8, 4}, 4);
  auto* icon = new QLabel(chip);
  icon->setPixmap(Icons::pixmap(QStringLiteral("person.text.rectangle"), accent, 11,
                                chip->devicePixelRatioF()));
  auto* name = new QLabel(chip);
  name->setTextFormat(Qt::PlainText);
  name->setText(u'@' + ref.fileName);
  name->setFont(appFont(15));
  ComposerColors::setTextColour(name, accent);
  auto* remove = new QToolButton(chip);
  remove->setObjectName(QStringLiteral("RemovePersonaDoc"));
  remove->setAutoRaise(true);
  remove->setToolTip(QStringLiteral("不再指定这份资料"));
  remove->setAccessibleName(QStringLiteral("不再指定 @") + ref.fileName);
  remove->setIcon(Icons::pixmap(QStringLiteral("xmark"),
                                withOpacity(theme_.currentTheme().textSecondary, 0.7), 11,
                                chip->devicePixelRatioF()));
  connect(remove, &QToolButton::clicked, this,
          [this, id = ref.uploadId] { mentions_.removePersonaDoc(id); });
  layout->addWidget(icon);
  layout->addWidget(name);
  layout->addWidget(remove);
  return chip;
}
