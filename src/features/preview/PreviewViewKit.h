#pragma once

#include "ui/KitText.h"

#include <QString>

class QWidget;

// Small pieces the preview views are drawn from besides the kit's text.
namespace PreviewViewKit {

// A scroll area drawn on the panel's own surface rather than the style's base colour.
void clearBackground(QWidget* scrollArea);
// "~" expanded.
QString expandedPath(const QString& path);
QString fileName(const QString& path);
void log(const QString& message);

}  // namespace PreviewViewKit
