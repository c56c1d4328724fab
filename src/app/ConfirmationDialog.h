#pragma once

#include "app/ShellConfirmation.h"

#include <functional>

class QWidget;

// The app's way of asking: a message box with the question's title, text and button, window
// modal on the main window when one is open. It does not block: the answer comes when the
// user has chosen (closing the box counts as no).
namespace ConfirmationDialog {

// An asker that parents its boxes on what `parent` gives at the time of asking.
ConfirmAsker asker(std::function<QWidget*()> parent);

}  // namespace ConfirmationDialog
