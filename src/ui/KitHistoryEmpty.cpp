#include "ui/KitHistoryEmpty.h"

#include <QLabel>
#include <QVBoxLayout>

KitHistoryEmpty::KitHistoryEmpty(const QString& hint, KitTextScale scale, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addStretch(1);
  clock_ = kitSymbol(this);
  title_ = kitLabel(QStringLiteral("暂无历史记录"),
                    kitFont(KitTextStyle::callout, QFont::Normal, scale), {}, this);
  hint_ = kitLabel(hint, kitFont(KitTextStyle::subheadline, QFont::Normal, scale), {}, this);
  for (QWidget* line :
       {static_cast<QWidget*>(clock_), static_cast<QWidget*>(title_), static_cast<QWidget*>(hint_)})
    column->addWidget(line, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

void KitHistoryEmpty::setColours(const QColor& tertiary, const QColor& quaternary) {
  kitSetSymbol(clock_, QStringLiteral("clock"), quaternary, 28);
  kitSetTextColour(title_, tertiary);
  kitSetTextColour(hint_, quaternary);
}
