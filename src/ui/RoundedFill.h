#pragma once

class QBrush;
class QPainter;
class QRectF;

// Fills `rect` with corners rounded by `radius` in `brush`, antialiased and with no outline;
// the painter keeps those settings for what it draws next.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush);
