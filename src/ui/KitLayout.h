#pragma once

#include <QMargins>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The views' box layouts, made in one step: laid out on `owner` (none for a layout that goes
// into another), with `margins` around the items and `spacing` between them.
QVBoxLayout* kitColumn(QWidget* owner, const QMargins& margins, int spacing);
QHBoxLayout* kitRow(QWidget* owner, const QMargins& margins, int spacing);

// A frameless scroll area on `parent` whose content widget takes its width and scrolls only
// vertically.
QScrollArea* kitScrollArea(QWidget* parent);
