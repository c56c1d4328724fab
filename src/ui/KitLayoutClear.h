#pragma once

class QLayout;
class QWidget;

// Takes `widget` off the screen and out of its parent's children at once, and deletes it once
// the event loop is back: the click being handled may be one inside it.
void kitRetire(QWidget* widget);

// Takes every item out of `layout` and deletes the widgets it held at once.
void kitClearLayout(QLayout* layout);

// Takes every item out of `layout`; the widgets it held leave at once (hidden and without a
// parent) and are deleted later, so a clear asked for by a click on one of them is safe.
void kitRetireLayoutWidgets(QLayout* layout);

// Takes `widget` out of `layout` at once, hidden, and deletes it later, for the same reason;
// nothing without a widget.
void kitRetireWidget(QLayout* layout, QWidget* widget);
