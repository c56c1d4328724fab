#pragma once

#include "core/AppLogger.h"

// One line of the voice area's log, tag "Voice".
inline void logVoice(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("Voice"), message, level);
}
