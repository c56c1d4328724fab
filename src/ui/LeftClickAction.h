#pragma once

#include <functional>

class QWidget;

// Runs `action` when the left button is released over `target`, which takes that release, so a
// plain widget (a card's header row, say) acts as a button without a handler of its own. The
// watch lives as long as `target`.
void onLeftClick(QWidget* target, std::function<void()> action);
