#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QHBoxLayout;
class QWidget;

struct Theme;

// The chips above the editor for what the next message refers to: each a symbol and "@" + a
// name in one colour on a capsule tinted with it, and a grey cross that removes it. The
// mentioned files and the persona documents show the same chip; this holds what the chips of
// one strip share.
struct ComposerRefChip {
  QString objectName;
  QString symbol;
  std::optional<QFont> font;  // the label's own font; the widget's font when none
  QString toolTip;
  QString removeObjectName;
  QString removeToolTip;
  QString removeAccessiblePrefix;  // the cross's accessible name before "@" + the name

  // The chip of `name` in `colour`; `remove` runs when its cross is clicked.
  QWidget* make(const QString& name, const QColor& colour, const Theme& theme, QWidget* parent,
                std::function<void()> remove) const;
};

// Puts `chips` into `row`, in order, in place of every widget before the row's closing stretch.
void replaceComposerChips(QHBoxLayout* row, const QList<QWidget*>& chips);

// The one-pixel line between a composer list's header and its rows, or above a strip of chips.
QFrame* composerListDivider(QWidget* parent);
