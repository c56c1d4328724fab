#include "chat/ui/ChatCardParts.h"

#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/SymbolGlyph.h"
#include "ui/AppFont.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>

ChatCardButtonFace chatCardKeepFace(const ChatCardColors& colors) {
  return {.name = QStringLiteral("keep"),
          .symbol = QStringLiteral("checkmark"),
          .label = QStringLiteral("保留"),
          .color = colors.accent,
          .fill = withOpacity(colors.accent, 0.12)};
}

KitRowButton* chatCardButton(const ChatCardButtonFace& face, bool busy, QWidget* parent) {
  auto* button = new KitRowButton(parent);
  button->setObjectName(face.name);
  button->row()->setContentsMargins(8, 4, 8, 4);
  button->row()->setSpacing(3);
  button->setFace(face.fill, face.stroke, 6);
  if (busy)
    button->row()->addWidget(
        new SpinnerView(11, face.spinner.isValid() ? face.spinner : face.color, button));
  else
    button->row()->addWidget(new SymbolGlyph(face.symbol, face.color, 11, 12, button));
  button->row()->addWidget(kitLabel(face.label, appFont(12, QFont::Medium), face.color, button));
  return button;
}

QStringList chatCardShownTexts(const QWidget* card) {
  QStringList texts;
  for (const QLabel* label : card->findChildren<QLabel*>())
    if (label->isVisibleTo(card)) texts.append(label->text());
  // A cut label draws its text itself, so it is no QLabel.
  for (const ElidedLabel* label : card->findChildren<ElidedLabel*>())
    if (label->isVisibleTo(card)) texts.append(label->text());
  return texts;
}
