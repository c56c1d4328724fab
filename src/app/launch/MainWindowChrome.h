#pragma once

#include <QRect>
#include <QString>

#include <optional>

// The main window's own title area, as plain rules: how a frame is written in the log and
// whether leaving full screen puts the window back where it was before.
namespace MainWindowChrome {

// "window_restore_frame_after_fullscreen": only the stored Boolean false turns the replay off.
inline const QString restoreFrameKey = QStringLiteral("window_restore_frame_after_fullscreen");

// "frame=(x,y,wxh)", each a whole number.
QString frameText(const QRect& frame);

// After leaving full screen: the frame to put back, none when the replay is off, nothing was
// remembered, or the window is already within a point of it.
std::optional<QRect> frameToRestore(const std::optional<QRect>& remembered, const QRect& current,
                                    bool replayEnabled);

}  // namespace MainWindowChrome
