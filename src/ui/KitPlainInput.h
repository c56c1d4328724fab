#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

// The multi-line input of a centre's chat composer: the app font at 13 points, no frame,
// margin or background of its own (the composer's box draws them), Tab moves the focus on and
// lines wrap rather than scroll sideways. The caller watches its keys and sizes it.
QPlainTextEdit* makeKitPlainInput(const QString& placeholder, QWidget* parent);
