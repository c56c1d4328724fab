#include "chat/composer/ComposerRefChip.h"

#include "chat/composer/ComposerCapsule.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

QWidget* ComposerRefChip::make(const QString& name, const QColor& colour, const Theme& theme,
                               QWidget* parent, std::function<void()> remove) const {
  auto* chip = new ComposerCapsule(11, parent);
  chip->setObjectName(objectName);
  chip->setToolTip(toolTip);
  chip->setColours(withOpacity(colour, 0.10), withOpacity(colour, 0.20), 0.5);
  auto* layout = kitRow(chip, {8, 4, 8, 4}, 4);
  auto* icon = new QLabel(chip);
  icon->setPixmap(Icons::pixmap(symbol, colour, 11, chip->devicePixelRatioF()));
  // A name is never markup, whatever characters it holds.
  auto* label = new QLabel(chip);
  label->setTextFormat(Qt::PlainText);
  label->setText(u'@' + name);
  if (font) label->setFont(*font);
  ComposerColors::setTextColour(label, colour);
  auto* button = new QToolButton(chip);
  button->setObjectName(removeObjectName);
  button->setAutoRaise(true);
  button->setToolTip(removeToolTip);
  button->setAccessibleName(removeAccessiblePrefix + u'@' + name);
  button->setIcon(Icons::pixmap(QStringLiteral("xmark"), withOpacity(theme.textSecondary, 0.7), 11,
                                chip->devicePixelRatioF()));
  QObject::connect(button, &QToolButton::clicked, chip, std::move(remove));
  layout->addWidget(icon);
  layout->addWidget(label);
  layout->addWidget(button);
  return chip;
}

void replaceComposerChips(QHBoxLayout* row, const QList<QWidget*>& chips) {
  while (row->count() > 1) {
    QLayoutItem* item = row->takeAt(0);
    delete item->widget();
    delete item;
  }
  for (qsizetype i = 0; i < chips.size(); ++i) row->insertWidget(int(i), chips.at(i));
}

QFrame* composerListDivider(QWidget* parent) {
  auto* divider = new QFrame(parent);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  ComposerColors::setTextColour(divider, ComposerColors::light().listDivider);
  return divider;
}
