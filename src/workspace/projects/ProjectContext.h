#pragma once

#include <QString>

#include <optional>

// The project block of a chat turn: the memory section, then the criteria section of the
// folder, the present ones joined with a blank line; none when both are missing.
namespace ProjectContext {

std::optional<QString> stableContext(const QString& folder);

}  // namespace ProjectContext
