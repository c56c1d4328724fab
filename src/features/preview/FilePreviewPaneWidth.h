#pragma once

// The docked preview's width beside the chat: a share of the row's measured width with a
// remembered drag, kept between 300 and 760 points and leaving the chat at least 320.
namespace FilePreviewPaneWidth {

inline constexpr double minimum = 300;
inline constexpr double maximum = 760;
inline constexpr double chatMargin = 320;

// `hostWidth` 0: not measured yet. `stored` 0: never dragged.
double paneWidth(double hostWidth, double stored);
// The width a drag from `base` by `translation` (positive to the right) gives.
double draggedWidth(double base, double translation, double hostWidth);
// Whether a newly measured width differs enough from the published one to publish it.
bool hostWidthMoved(double published, double measured);

}  // namespace FilePreviewPaneWidth
