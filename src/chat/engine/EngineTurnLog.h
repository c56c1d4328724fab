#pragma once

#include "core/AppLogger.h"

#include <QString>

// The log lines of the engine's turn handling: one tag, ids cut to their first 8 characters.
namespace EngineTurnLog {

inline const QString tag = QStringLiteral("WebSocketChat");

inline QString shortId(const QString& id) {
  return id.left(8);
}

inline void info(const QString& message) {
  AppLogger::shared().log(tag, message);
}

inline void warn(const QString& message, const AppLogger::Extra& extra = {}) {
  AppLogger::shared().log(tag, message, AppLogger::Level::warn, extra);
}

}  // namespace EngineTurnLog
