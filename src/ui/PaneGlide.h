#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Panes of a row that slide in from and out to the trailing edge by gliding their width with an
// ease-out curve, and that fade in; a duration of 0 sets the end at once.
namespace PaneGlide {

// The object name of a pane's running width glide.
extern const QString kGlideName;

// Moves `property` of a pane's width to `to`; the pane's newest glide replaces one still
// running. `done` runs at the end (at once without a duration).
void glideWidth(QWidget* pane, const char* property, int from, int to, int duration,
                std::function<void()> done = {});
// Shows a pane at a fixed width, sliding in from nothing when it was out.
void slideInFixed(QWidget* pane, int width, int duration);
// Shows a stretching pane of at least `minWidth`, growing from nothing when it was out.
void slideInStretching(QWidget* pane, int minWidth, int duration);
// Slides a shown pane out to nothing and hides it.
void slideOut(QWidget* pane, int duration);
// Fades a pane in from nothing; the effect goes when the fade is done.
void fadeIn(QWidget* pane, int duration);
// Stops the pane's running width glide where it is.
void stop(QWidget* pane);
// Shown and not on its way out.
bool isShown(const QWidget* pane);

}  // namespace PaneGlide
