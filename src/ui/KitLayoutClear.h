#pragma once

class QLayout;
class QWidget;

// Takes every item out of `layout` and deletes the widgets it held at once.
void kitClearLayout(QLayout* layout);

// Takes every item out of `layout`; the widgets it held leave at once (hidden and without a
// parent) and are deleted later, so a clear asked for by a click on one of them is safe.
void kitRetireLayoutWidgets(QLayout* layout);

// Takes `widget` out of `layout` at once, hidden, and deletes it later, for the same reason;
// nothing without a widget.
void kitRetireWidget(QLayout* layout, QWidget* widget);
