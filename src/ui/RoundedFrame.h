#pragma once

class QColor;
class QPainter;
class QRectF;

// Fills the rounded rectangle half a point inside `bounds`, so that a one-point rim falls on
// whole pixels, and draws that rim in `rim` unless it is invalid or fully transparent.
// Antialiased; the painter keeps the rim's pen for what it draws next.
void paintRoundedFrame(QPainter& painter, const QRectF& bounds, double radius, const QColor& fill,
                       const QColor& rim);
