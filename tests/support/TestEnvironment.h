#pragma once

#include <QString>

#include <chrono>
#include <functional>

// The temporary HOME that the test main created for this test process.
QString temporaryHome();

// Spins the event loop until `done` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
