#pragma once

#include "app/ShellConfirmation.h"

#include <functional>

class QWidget;

// The app's way of asking: the kit's confirmation sheet with the question's title, text and
// button over the main window (or the active window, or a small window of its own). It does
// not block: the answer comes when the user has chosen (Escape or cancel counts as no).
namespace ConfirmationDialog {

// An asker that parents its boxes on what `parent` gives at the time of asking.
ConfirmAsker asker(std::function<QWidget*()> parent);

}  // namespace ConfirmationDialog
