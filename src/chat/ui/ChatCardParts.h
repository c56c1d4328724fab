#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class KitRowButton;
class QWidget;
struct ChatCardColors;

// A button of a card's footer: its symbol (a spinner while busy) and its label in one colour, on
// a rounded face.
struct ChatCardButtonFace {
  QString name;  // the button's object name
  QString symbol;
  QString label;
  QColor color;
  QColor fill;     // invalid: none
  QColor stroke;   // invalid: none
  QColor spinner;  // invalid: `color`
};

// The "保留" button the cards of a run's changes offer, in the accent colour.
ChatCardButtonFace chatCardKeepFace(const ChatCardColors& colors);

KitRowButton* chatCardButton(const ChatCardButtonFace& face, bool busy, QWidget* parent);

// The texts a chat card shows now, for tests: those of the labels inside `card`, plain ones and
// ones cut to their width, that would show while `card` does.
QStringList chatCardShownTexts(const QWidget* card);
