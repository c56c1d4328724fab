#pragma once

#include <QByteArray>

struct ActionCall;

// The agent looks at the screens and works the mouse, the wheel, the keyboard and the
// clipboard. Every action that sends input passes the computer-use gate and holds it until its
// last event; reading the clipboard and taking a screenshot need the grant of the window in
// front. Key and button names, directions and amounts that mean nothing are refused before any
// event is sent, and so is every action when the desktop takes no synthetic input.
namespace ScreenInputActions {

QByteArray getScreenInfo(const ActionCall& call);
QByteArray screenshot(const ActionCall& call);
QByteArray mouseClick(const ActionCall& call);
QByteArray mouseMove(const ActionCall& call);
QByteArray mouseDrag(const ActionCall& call);
QByteArray scroll(const ActionCall& call);
QByteArray typeText(const ActionCall& call);
QByteArray keyPress(const ActionCall& call);
QByteArray clipboardGet(const ActionCall& call);

}  // namespace ScreenInputActions
