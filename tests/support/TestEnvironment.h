#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// The temporary HOME that the test main created for this test process.
QString temporaryHome();

// Writes `bytes` to the file `name` in the temporary HOME and returns its path.
QString writeHomeFile(const QString& name, const QByteArray& bytes);

// Spins the event loop until `done` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
