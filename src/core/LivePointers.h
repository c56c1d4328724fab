#pragma once

#include <QList>
#include <QPointer>

// The objects of `pointers` that still live, in their order.
template <class T>
QList<T*> livePointers(const QList<QPointer<T>>& pointers) {
  QList<T*> live;
  for (const QPointer<T>& pointer : pointers)
    if (pointer) live.append(pointer);
  return live;
}
