#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

// Whether `event` presses Return or Enter without Shift: the key that sends a chat composer's
// text, where Shift with it breaks the line.
bool kitIsSendKey(const QKeyEvent& event);

// Makes that key in `input` run `send` instead of reaching the input; Shift+Return still
// breaks the line. The watch lives as long as the input.
void kitSendOnReturn(QWidget* input, std::function<void()> send);
