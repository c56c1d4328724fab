#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the preview views are drawn from.
namespace PreviewViewKit {

QLabel* text(const QString& text, qreal size, QFont::Weight weight, QWidget* parent);
void setTextColor(QWidget* widget, const QColor& color);
// A scroll area drawn on the panel's own surface rather than the style's base colour.
void clearBackground(QWidget* scrollArea);
QLabel* symbol(QWidget* parent);
void setSymbol(QLabel* label, const QString& name, const QColor& color, int size);
// "~" expanded.
QString expandedPath(const QString& path);
QString fileName(const QString& path);
void log(const QString& message);

}  // namespace PreviewViewKit
