#pragma once

#include "api/Outcome.h"
#include "settings/web/SettingsRefusal.h"

#include <QString>

#include <functional>
#include <optional>

// What one settings action ended with: the text the page shows, the plaintext of a new access
// key (only then), and "succeeded", "cancelled" or "accepted" (it goes on after the answer).
struct SettingsActionResult {
  QString message = QStringLiteral("操作已完成");
  std::optional<QString> secret;
  QString status = QStringLiteral("succeeded");
};

// The result, or the refusal.
using SettingsActionOutcome = Outcome<SettingsActionResult, SettingsRefusal>;

using SettingsActionCompletion = std::function<void(const SettingsActionOutcome&)>;
