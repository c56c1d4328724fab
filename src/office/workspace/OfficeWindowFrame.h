#pragma once

#include <QRect>

#include <optional>

// Where a workspace window opens, each dimension on its own within `area` (a screen's available
// geometry). The default frame is the main window's, or without one 90 % of the area, centred;
// raised to `minimum`, capped at the area and moved into it. A window at least as large as the
// default keeps its frame, moved into the area; a smaller one takes the default's origin and the
// larger width and height of the two.
QRect placeOfficeWindow(const QRect& current, const QSize& minimum,
                        const std::optional<QRect>& mainFrame, const QRect& area);
