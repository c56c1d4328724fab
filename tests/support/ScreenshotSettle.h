#pragma once

class QWidget;

// Before grabbing `widget` for a screenshot: lets its window's running animations end, its
// shown web views finish loading and draw a frame of what they now hold.
void settleForScreenshot(QWidget& widget);
