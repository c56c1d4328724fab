#include "ui/InlineRenameKeys.h"

#include <QEvent>
#include <QKeyEvent>

bool takeInlineRenameKey(const QEvent& event, const std::function<void()>& cancel,
                         const std::function<void()>& finish) {
  if (event.type() == QEvent::KeyPress &&
      static_cast<const QKeyEvent&>(event).key() == Qt::Key_Escape) {
    cancel();
    return true;
  }
  if (event.type() == QEvent::FocusOut) finish();
  return false;
}
