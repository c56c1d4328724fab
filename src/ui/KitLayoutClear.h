#pragma once

class QLayout;

// Takes every item out of `layout` and deletes the widgets it held at once.
void kitClearLayout(QLayout* layout);

// Takes every item out of `layout`; the widgets it held leave at once (hidden and without a
// parent) and are deleted later, so a clear asked for by a click on one of them is safe.
void kitRetireLayoutWidgets(QLayout* layout);
