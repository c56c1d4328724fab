#pragma once

#include <functional>

class QObject;

// Calls `onActive` on a later turn of the main thread each time the app becomes active, while
// `context` lives. False (and nothing registered) where there is no GUI application.
bool observeAppActivation(QObject* context, std::function<void()> onActive);
