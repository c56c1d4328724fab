#pragma once

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

// The tooltip a widget shows when the pointer rests at `at`, or empty when it shows none. A
// tooltip left from an earlier probe is gone first, so an empty answer means none was shown.
inline QString toolTipAt(QWidget& widget, QPoint at) {
  QToolTip::hideText();
  waitUntil([] { return !QToolTip::isVisible(); });
  QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
  QCoreApplication::sendEvent(&widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}
