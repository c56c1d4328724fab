#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

// The widgets of kind `T` that `layout` lays out, in their order; spacers, stretches and widgets
// of other kinds are passed over. None without a layout.
template <class T>
QList<T*> kitLaidOut(const QLayout* layout) {
  QList<T*> found;
  if (!layout) return found;
  for (int index = 0; index < layout->count(); ++index)
    if (auto* widget = qobject_cast<T*>(layout->itemAt(index)->widget())) found.append(widget);
  return found;
}
