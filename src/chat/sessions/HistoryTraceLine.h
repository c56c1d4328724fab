#pragma once

#include "core/AppLogger.h"

#include <QString>

// One line of the message-history trace, as a value, so that the pure steps of the history
// can say what they would log and the caller writes it.
struct HistoryTraceLine {
  QString tag;
  QString message;
  AppLogger::Level level = AppLogger::Level::info;

  friend bool operator==(const HistoryTraceLine&, const HistoryTraceLine&) = default;
};
